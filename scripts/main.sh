#!/bin/bash
# The main command: sets up the machine, builds both trees, makes a sample
# self-extractor from samples/demo with mksfx, and runs it under wine with
# -info, answering the info box through the end-to-end driver.  Prints where
# everything is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

bash scripts/setup.sh
bash scripts/build.sh

out=build/main
mkdir -p "$out"
info="Quarvo demo: a readme, a guide and a table, unzipped wherever you choose."
build/host/mksfx -q --title "Quarvo Demo" --info "$info" \
  --start-message "This unzips the Quarvo demo files." -o "$out/demo.exe" samples/demo
echo
build/host/mksfx --list "$out/demo.exe"

# The run as a scenario for the end-to-end runner: what the driver does, and
# the transcript it must give.
demo_win="Z:$(echo "$root/$out/demo.exe" | tr / '\\')"
cat >"$out/demo.scn" <<EOF
# Written by scripts/main.sh: the sample self-extractor started with -info.
scenario info
start "$demo_win" -info
window
  class #32770
  caption "Quarvo Self-Extractor"
  owner none
  icon none
  text "$info"
  buttons OK
shot info-box
click OK
exit
  exited with code 0

# The same files unattended: unzips at once into a folder given on the
# command line, closes by itself, and the files it wrote are listed.
scenario unattended
make auto.exe {samples}/demo
start "{work}\\auto.exe" -auto "{work}\\unzipped"
exit-unattended
  exited with code 0
tree unzipped
  data/
  data/numbers.csv 3484 3fad96ba 2024-01-02 03:04:06
  docs/
  docs/guide.txt 339 9b2d3819 2024-01-02 03:04:06
  readme.txt 194 463ee339 2024-01-02 03:04:06
EOF

echo
status=0
python3 tests/e2e/runner.py --win32 build/win32 --mksfx build/host/mksfx --work build/host/e2e \
  --keep-prefix "$out/demo.scn" || status=$?
run=build/host/e2e/main-demo/info

echo
echo "Transcript of the run ($run/transcript.txt):"
sed 's/^/  | /' "$run/transcript.txt"
auto=build/host/e2e/main-demo/unattended
echo
echo "The unattended run and the files it unzipped ($auto/transcript.txt):"
sed 's/^/  | /' "$auto/transcript.txt"
echo
echo "Where things are:"
echo "  stub (PE32 GUI)           $root/build/win32/sfx.exe"
echo "  end-to-end driver         $root/build/win32/driver.exe"
echo "  builder                   $root/build/host/mksfx"
echo "  sample folder             $root/samples/demo"
echo "  sample self-extractor     $root/$out/demo.exe"
echo "  scenario                  $root/$out/demo.scn"
echo "  transcript                $root/$run/transcript.txt"
echo "  screenshot of the box     $root/$run/info-box.png"
echo
echo "Try it by hand: WINEPREFIX=$root/build/host/e2e/main-demo/prefix wine $out/demo.exe"
echo "(with a display; under Xvfb: xvfb-run -a ...).  Tests: bash scripts/test.sh"
exit $status
