#include "tools/mksfx/pe/program_resources.h"

#include <algorithm>

#include "tools/mksfx/common/files.h"
#include "tools/mksfx/pe/icon.h"
#include "tools/mksfx/pe/manifest.h"

namespace mksfx {

namespace {

// The numbers Windows looks at: the manifest a program's loader reads,
// the version information, and the icon group Explorer shows (the first
// by number, so the program's only one).
const uint16_t kManifestId = 1;
const uint16_t kVersionId = 1;
const uint16_t kIconGroupId = 1;

}  // namespace

ResourceList ProgramResources(const ResourceList &stub, const std::string &stubOrigin,
                              const ResourceSettings &settings) {
  ResourceList list = stub;
  if (!settings.executionLevel.empty()) {
    const Resource *manifest = FindResource(list, kRtManifest, kManifestId);
    std::string text = manifest ? std::string(manifest->data.begin(), manifest->data.end()) : "";
    if (!manifest || !SetExecutionLevel(text, settings.executionLevel))
      Fail(kExitSystem, stubOrigin + ": unusable stub for --execution-level: its manifest " +
                            (manifest ? "has no one requestedExecutionLevel with a level"
                                      : "is missing (RT_MANIFEST 1)"));
    Resource changed = *manifest;
    changed.data.assign(text.begin(), text.end());
    PutResource(list, changed);
  }
  if (!settings.iconPath.empty()) {
    // The given icon is the program's only one: a stub's own goes.
    Bytes file = ReadWholeFile(settings.iconPath);
    std::vector<IconImage> images = ParseIconFile(file, settings.iconPath);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const Resource &r) {
                                return !r.type.IsText() &&
                                       (r.type.id == kRtIcon || r.type.id == kRtGroupIcon);
                              }),
               list.end());
    AddIconResources(list, images, kIconGroupId);
  }
  if (settings.version.Any()) {
    Resource version;
    version.type.id = kRtVersion;
    version.name.id = kVersionId;
    version.language = kLanguageUsEnglish;
    version.data = EncodeVersionInfo(settings.version);
    PutResource(list, version);
  }
  return list;
}

}  // namespace mksfx
