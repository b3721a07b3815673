#!/bin/bash
# The main command: sets up the machine, builds what the sample run needs
# (the stub and the end-to-end driver in build/win32, a release mksfx in
# build/release), makes a sample self-extractor from samples/demo with
# mksfx, and runs it under wine with -info, answering the info box through
# the end-to-end driver, then unattended.  Prints how long each step took
# and where everything is.  The tests and their sanitizer build are the
# test command's (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)

# step NAME COMMAND...: runs the command and notes how long it took, in
# milliseconds.
steps=()
step() {
  local name=$1 start
  shift
  echo "== $name"
  start=$(date +%s%3N)
  "$@"
  steps+=("$name|$(($(date +%s%3N) - start))")
  echo "== $name: $(seconds "${steps[-1]#*|}")"
}
seconds() { printf '%d.%d s' $(($1 / 1000)) $(($1 % 1000 / 100)); }

out=build/main
mksfx=build/release/mksfx
step "setup (apt, the i386 emulator)" bash scripts/setup.sh main
step "stub and driver (build/win32)" bash scripts/build.sh win32 sfx driver
step "mksfx, release (build/release)" bash scripts/build.sh release mksfx

mkdir -p "$out"
info="Quarvo demo: a readme, a guide and a table, unzipped wherever you choose."
make_sample() {
  "$mksfx" -q --title "Quarvo Demo" --info "$info" \
    --start-message "This unzips the Quarvo demo files." -o "$out/demo.exe" samples/demo
  "$mksfx" --list "$out/demo.exe"
}
step "sample self-extractor" make_sample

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

runner=(python3 tests/e2e/runner.py --win32 build/win32 --work "$out/e2e")
step "wine prefix" "${runner[@]}" --template-only
status=0
run_sample() { "${runner[@]}" --mksfx "$mksfx" --keep-prefix "$out/demo.scn" || status=$?; }
step "the sample under wine" run_sample
run=$out/e2e/main-demo/info

echo
echo "Transcript of the run ($run/transcript.txt):"
sed 's/^/  | /' "$run/transcript.txt"
auto=$out/e2e/main-demo/unattended
echo
echo "The unattended run and the files it unzipped ($auto/transcript.txt):"
sed 's/^/  | /' "$auto/transcript.txt"
echo
echo "Where things are:"
echo "  stub (PE32 GUI)           $root/build/win32/sfx.exe"
echo "  end-to-end driver         $root/build/win32/driver.exe"
echo "  builder (release)         $root/$mksfx"
echo "  sample folder             $root/samples/demo"
echo "  sample self-extractor     $root/$out/demo.exe"
echo "  scenario                  $root/$out/demo.scn"
echo "  transcript                $root/$run/transcript.txt"
echo "  screenshot of the box     $root/$run/info-box.png"
echo
echo "Try it by hand: WINEPREFIX=$root/$out/e2e/main-demo/prefix wine $out/demo.exe"
echo "(with a display; under Xvfb: xvfb-run -a ...).  Tests: bash scripts/test.sh"

echo
echo "How long each step took:"
total=0
rest=0
for s in "${steps[@]}"; do
  printf '  %-34s %8s\n' "${s%|*}" "$(seconds "${s#*|}")"
  total=$((total + ${s#*|}))
  # What the build and the run take, apt and the new wine prefix aside.
  case $s in setup*|"wine prefix"*) ;; *) rest=$((rest + ${s#*|})) ;; esac
done
printf '  %-34s %8s\n' "total" "$(seconds $total)"
printf '  %-34s %8s\n' "without apt and the wine prefix" "$(seconds $rest)"
exit $status
