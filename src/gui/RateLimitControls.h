#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QMenu;
class QSpinBox;
class QWidget;
class TProgramOptions;

// The controls of the speed limits, shared by the settings, the main window, the tray and
// the download dialog. Limits are bytes per second (0 = none); the controls show KiB/s.

// "512 KiB/s", "4 MiB/s" in the current language.
std::string RateText(std::int32_t bytesPerSecond);

// A box for a limit in KiB/s whose 0 reads "Unlimited".
QSpinBox* RateSpinBox(QWidget* parent, const QString& objectName);
// Its unit and the word for 0, again after a change of language.
void ApplyRateTexts(QSpinBox* box);
void SetRateValue(QSpinBox* box, std::int32_t bytesPerSecond);
std::int32_t RateValue(const QSpinBox* box);

// Fills `menu` with "Unlimited" and a few presets of the limit for all downloads together,
// the current one checked, each time it opens. A choice sets MaxDownloadRate of the options
// `options` gives (none: the menu stays empty), saves them and calls `changed`.
void BindRateLimitMenu(QMenu* menu, std::function<TProgramOptions*()> options,
                       std::function<void()> changed);
