// The site file's text as it comes out of the scrambler: any bytes at all, since a renamed
// or damaged file unscrambles to garbage.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "downloads/SitePasswordList.h"

namespace {

// Fields that the unescaped format carries unchanged: no tag and no line break inside.
bool Writable(const TSitePassword& site) {
  for (const std::string* field : {&site.Site, &site.User, &site.Password, &site.SaveTo}) {
    if (field->find_first_of("<\r\n") != std::string::npos) return false;
  }
  return true;
}

bool Same(const TSitePassword& a, const TSitePassword& b) {
  return a.ID == b.ID && a.Site == b.Site && a.User == b.User && a.Password == b.Password &&
         a.SaveTo == b.SaveTo && a.NumberOfSections == b.NumberOfSections;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TSitePasswordList list("1.SPL");
  list.ReadSitesText(text);
  list.FindSite(text);

  bool writable = true;
  for (int i = 0; i < list.SiteCount(); ++i)
    writable = writable && Writable(*list.GetSiteAt(i));
  if (!writable) return 0;

  // What was read is written and read back alike.
  TSitePasswordList again("1.SPL");
  again.ReadSitesText(list.SitesText());
  if (again.NextID != list.NextID || again.SiteCount() != list.SiteCount()) __builtin_trap();
  for (int i = 0; i < list.SiteCount(); ++i) {
    if (!Same(*list.GetSiteAt(i), *again.GetSiteAt(i))) __builtin_trap();
  }
  return 0;
}
