// TEMPORARY: stands in for the hand-off sender until it arrives through main; deleted then.
// It writes the slot and reports that no instance listens, so the host starts ExeFile.
#include "catalogue/RegOrvel.h"
#include "platform/qt/HandOff.h"

THandOffResult HandOffURL(TOrvelRegistry& registry, const std::string& url,
                          const std::string& referer, int) {
  if (!registry.WriteValue("AddingURL", url) || !registry.WriteValue("AddingREF", referer))
    return THandOffResult::Failed;
  return THandOffResult::NoReceiver;
}
