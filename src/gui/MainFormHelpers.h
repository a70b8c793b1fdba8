#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>

#include "gui/DownloadListModel.h"
#include "gui/UiText.h"
#include "qtplatform/HostManifests.h"

// What the main window's files (MainForm*.cpp) share: its designed sizes, its command-line
// words and a few small conversions. Nothing else includes this.
namespace mainform {

inline constexpr int kDefaultTop = 70;
inline constexpr int kDefaultLeft = 70;
inline constexpr int kDefaultHeight = 450;
inline constexpr int kDefaultWidth = 650;
inline constexpr int kActionUpdateMs = 100;
inline constexpr int kTrayFrameMs = 250;
inline constexpr int kGraphWidth = 120;
inline constexpr int kGraphHeight = 40;
inline constexpr int kMinimumColumnWidth = 30;
// The list's columns from Name to Description at their default widths. State holds a
// check's finding ("Downloaded ✓ SHA-256", "Закачано ✓ SHA-256") next to its icon.
inline constexpr int kColumnWidths[kListColumnCount] = {240, 190, 90, 80, 115, 140};
// The line height of the font those widths were chosen for (9 points on a 96-dpi screen).
inline constexpr int kDesignFontHeight = 14;
inline constexpr const char* kAddUrlArgument = "-addurl";
inline constexpr const char* kAutorunArgument = "-autorun";

using ::Q;
// A language text, or the built-in one while the language has none.
QString TextOr(int section, int number, const char* builtIn);
std::string TextOrStd(int section, int number, const std::string& builtIn);
bool ParseInt(const std::string& text, int& value);
bool ValidURL(const std::string& text);
std::string FolderOf(const std::string& path);
// The total speed in KB/s, written into the number pattern of format ("Speed: 0.0 KB/s").
std::string FormatSpeed(const std::string& format, std::int64_t total);
// Points the user's browser host manifests at `host` (the one beside this program); a
// manifest that cannot be rewritten is reported.
void RenewBrowserHost(const TBrowserPlaces& places, const std::filesystem::path& host);

}  // namespace mainform
