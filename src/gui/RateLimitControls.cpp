/*
 * Formats and edits speed limits held as bytes per second, with 0 meaning no limit. Spin boxes
 * hold KiB/s, and RateValue and SetRateValue convert at 1024 bytes per KiB. BindRateLimitMenu
 * rebuilds its menu from the options each time the menu opens: an "Unlimited" item, seven presets,
 * and the current limit if it is not a preset. Choosing an item writes MaxDownloadRate, saves the
 * options and calls the change callback. ApplyRateTexts sets a box's unit and zero text, so it
 * must be called again after the language changes.
 */
#include "gui/RateLimitControls.h"

#include <QAction>
#include <QMenu>
#include <QSpinBox>

#include <algorithm>
#include <array>
#include <limits>

#include "downloads/ProgramOptions.h"
#include "gui/UiText.h"

namespace {

constexpr std::int32_t kKiB = 1024;
constexpr std::int32_t kMiB = 1024 * 1024;
// The largest limit a setting holds, in KiB/s.
constexpr int kMaxKiB = std::numeric_limits<std::int32_t>::max() / kKiB;
// A shared line's usual steps, from a trickle to most of a fast home line.
constexpr std::array<std::int32_t, 7> kPresets = {128 * kKiB, 256 * kKiB, 512 * kKiB, kMiB,
                                                  2 * kMiB,   4 * kMiB,   8 * kMiB};

}  // namespace

// Whole MiB show in MiB: 2097152 gives "2 MiB/s". 1572864 is not a multiple of 1048576, so it
// gives "1536 KiB/s". Integer division turns anything under 1024 into "0 KiB/s".
std::string RateText(std::int32_t bytesPerSecond) {
  if (bytesPerSecond >= kMiB && bytesPerSecond % kMiB == 0)
    return std::to_string(bytesPerSecond / kMiB) + " " +
           UiText(lsGeneralMessages, 13091, "MiB/s").toStdString();
  return std::to_string(bytesPerSecond / kKiB) + " " +
         UiText(lsGeneralMessages, 13090, "KiB/s").toStdString();
}

QSpinBox* RateSpinBox(QWidget* parent, const QString& objectName) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(objectName);
  box->setRange(0, kMaxKiB);
  box->setSingleStep(64);
  box->setAccelerated(true);
  ApplyRateTexts(box);
  return box;
}

void ApplyRateTexts(QSpinBox* box) {
  box->setSuffix(" " + UiText(lsGeneralMessages, 13090, "KiB/s"));
  box->setSpecialValueText(UiText(lsMainMenu, 11048, "Unlimited"));
}

void SetRateValue(QSpinBox* box, std::int32_t bytesPerSecond) {
  // A limit below 1 KiB/s still shows as one, not as "Unlimited".
  const std::int32_t kib = bytesPerSecond <= 0 ? 0 : std::max(bytesPerSecond / kKiB, 1);
  box->setValue(kib);
}

std::int32_t RateValue(const QSpinBox* box) {
  return box->value() * kKiB;
}

void BindRateLimitMenu(QMenu* menu, std::function<TProgramOptions*()> options,
                       std::function<void()> changed) {
  // The menu is rebuilt on every opening, so the checked item follows MaxDownloadRate even when it
  // was changed elsewhere.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, options, changed] {
    menu->clear();
    TProgramOptions* current = options ? options() : nullptr;
    if (current == nullptr) return;
    const auto add = [&](const QString& caption, std::int32_t rate) {
      QAction* action = menu->addAction(caption);
      action->setCheckable(true);
      action->setChecked(current->MaxDownloadRate == rate);
      // The handler fetches the options again instead of keeping `current`, so it writes to
      // whatever options object exists at click time; if there is none, the click does nothing.
      QObject::connect(action, &QAction::triggered, menu, [options, changed, rate] {
        TProgramOptions* chosen = options();
        if (chosen == nullptr) return;
        // The running jobs read it with their settings, within a second.
        chosen->MaxDownloadRate = rate;
        chosen->Save();
        if (changed) changed();
      });
    };
    add(UiText(lsMainMenu, 11048, "Unlimited"), 0);
    menu->addSeparator();
    for (const std::int32_t rate : kPresets)
      add(Q(RateText(rate)), rate);
    // A limit outside the presets, such as 307200 (300 KiB/s), gets a checked item of its own at
    // the end, so a limit above 0 is always shown checked.
    const std::int32_t rate = current->MaxDownloadRate;
    if (rate > 0 && std::find(kPresets.begin(), kPresets.end(), rate) == kPresets.end())
      add(Q(RateText(rate)), rate);
  });
}
