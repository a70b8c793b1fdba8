/*
 * Builds and drives the non-modal login prompt: the constructor lays out the fields and sets their
 * object names once, ShowLogin fills them from the entry's parsed address and the message, and OK
 * or Enter passes the typed user and password to the entry through SetLogin. ShowLogin reruns
 * ApplyLanguage each time, so the labels and accessible names follow a language switched while the
 * dialog was hidden. The entry is held only as a raw pointer, and Detach clears it so that a later
 * OK just hides the dialog.
 */
#include "gui/LoginDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "base/Language.h"
#include "downloads/DownloadEntry.h"
#include "downloads/SessionServices.h"
#include "downloads/SitePasswordList.h"
#include "engine/URL.h"
#include "gui/Pictures.h"
#include "gui/ReadOnlyField.h"
#include "gui/UiText.h"

namespace {

// Caps the characters accepted by both the user and the password field.
constexpr int kEditLength = 50;
// Minimum heights in pixels for the message area; SetMessageArea uses the font's line spacing
// instead when that is larger.
constexpr int kOneLineHeight = 15;
constexpr int kTallHeight = 55;

}  // namespace

TLoginDialog::TLoginDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      InfoLabel(new QLabel(this)),
      _ServerLabel(new QLabel(this)),
      ServerEdit(new TReadOnlyField(this)),
      UserLabel(new QLabel(this)),
      UserEdit(new QLineEdit(this)),
      PasswordLabel(new QLabel(this)),
      PasswordEdit(new QLineEdit(this)),
      AddToSiteListCheckBox(new QCheckBox(this)),
      OkSpeedButton(new QToolButton(this)) {
  setObjectName("LoginDialogForm");
  setWindowIcon(ApplicationIcon());
  InfoLabel->setObjectName("InfoLabel");
  InfoLabel->setWordWrap(true);
  InfoLabel->setTextFormat(Qt::PlainText);
  InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  InfoLabel->setMinimumWidth(208);
  _ServerLabel->setObjectName("_ServerLabel");
  ServerEdit->setObjectName("ServerEdit");
  ServerEdit->setFrame(false);
  // Not a field to click into, but one the Tab key reaches, so that a keyboard or screen
  // reader user can hear and copy the server's name; the user field still takes the focus.
  ServerEdit->setFocusPolicy(Qt::TabFocus);
  // The field takes the window's background colour, so the server name reads as text rather than
  // as an input box.
  QPalette serverPalette = ServerEdit->palette();
  serverPalette.setColor(QPalette::Base, serverPalette.color(QPalette::Window));
  ServerEdit->setPalette(serverPalette);
  UserLabel->setObjectName("UserLabel");
  UserEdit->setObjectName("UserEdit");
  UserEdit->setMaxLength(kEditLength);
  PasswordLabel->setObjectName("PasswordLabel");
  PasswordEdit->setObjectName("PasswordEdit");
  PasswordEdit->setMaxLength(kEditLength);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  _ServerLabel->setBuddy(ServerEdit);
  UserLabel->setBuddy(UserEdit);
  PasswordLabel->setBuddy(PasswordEdit);
  AddToSiteListCheckBox->setObjectName("AddToSiteListCheckBox");
  OkSpeedButton->setObjectName("OkSpeedButton");
  OkSpeedButton->setAutoRaise(true);
  OkSpeedButton->setMinimumWidth(75);

  auto* fields = new QFormLayout;
  fields->addRow(_ServerLabel, ServerEdit);
  fields->addRow(UserLabel, UserEdit);
  fields->addRow(PasswordLabel, PasswordEdit);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(OkSpeedButton);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->addWidget(InfoLabel);
  column->addLayout(fields);
  column->addWidget(AddToSiteListCheckBox);
  column->addLayout(buttonRow);
  // A fixed-size constraint keeps the dialog at its layout's size hint, so SetMessageArea only has
  // to reactivate the layout and adjust the size after changing the label's minimum height.
  column->setSizeConstraint(QLayout::SetFixedSize);

  connect(OkSpeedButton, &QToolButton::clicked, this, [this] { OkSpeedButtonClick(); });
  ApplyLanguage();
  SetMessageArea(false);
}

void TLoginDialog::ApplyLanguage() {
  setWindowTitle(UiText(lsOtherForms, 30400, "Требуется авторизация"));
  AddToSiteListCheckBox->setText(UiText(lsOtherForms, 30411, "Использовать для всего сервера"));
  _ServerLabel->setText(UiText(lsGeneralMessages, 13001, "Сервер:"));
  UserLabel->setText(UiText(lsGeneralMessages, 13017, "Пользователь:"));
  PasswordLabel->setText(UiText(lsGeneralMessages, 13018, "Пароль:"));
  OkSpeedButton->setText(UiText(lsGeneralMessages, 13011, "Ok"));
  // Accessible names come from the translated labels without their trailing colon, so "Сервер:"
  // gives "Сервер". The constructor gave each of the three labels a buddy, so buddy() is set here.
  for (QLabel* label : {_ServerLabel, UserLabel, PasswordLabel}) {
    QString name = label->text();
    if (name.endsWith(':')) name.chop(1);
    label->buddy()->setAccessibleName(name);
  }
  OkSpeedButton->setAccessibleName(OkSpeedButton->text());
}

void TLoginDialog::SetMessageArea(bool tall) {
  tall_ = tall;
  // One line for short messages, room for three or four for long ones.
  const int line = InfoLabel->fontMetrics().lineSpacing();
  // With a line spacing of 14 pixels, the tall area gets max(55, 56) = 56 and the short one gets
  // max(15, 14) = 15.
  InfoLabel->setMinimumHeight(tall ? std::max(kTallHeight, 4 * line)
                                   : std::max(kOneLineHeight, line));
  layout()->activate();
  adjustSize();
}

void TLoginDialog::ShowLogin(TDownloadEntry* entry, const std::string& message) {
  ApplyLanguage();
  FEntry = entry;
  std::string host;
  // Without an entry or a parsed address, the three fields keep the text from the previous call,
  // and host stays empty for the site lookup below.
  if (entry != nullptr && entry->ParsedURL) {
    const TURL& url = *entry->ParsedURL;
    host = url.Host;
    ServerEdit->setText(QString::fromStdString(host));
    ServerEdit->setToolTip(ServerEdit->text());
    UserEdit->setText(QString::fromStdString(url.User));
    PasswordEdit->setText(QString::fromStdString(url.Password));
  }
  const QString text = QString::fromStdString(message);
  // The length is counted in QString units after conversion. An empty message takes the short
  // area, even though the standard text then replaces it.
  SetMessageArea(text.size() >= kTallMessageLength);
  InfoLabel->setText(
      text.isEmpty() ? UiText(lsOtherForms, 30410, "Для доступа необходима авторизация") : text);
  InfoLabel->setAccessibleName(InfoLabel->text());

  // The whole-server option is enabled and ticked only when a site list exists and has no site for
  // this host; otherwise it is shown unticked and greyed.
  AddToSiteListCheckBox->setChecked(false);
  AddToSiteListCheckBox->setEnabled(false);
  TSitePasswordList* sites = SessionServices().SiteList();
  if (sites != nullptr && sites->FindSite(host) == nullptr) {
    AddToSiteListCheckBox->setChecked(true);
    AddToSiteListCheckBox->setEnabled(true);
  }
  UserEdit->setFocus();
  show();
  raise();
  activateWindow();
}

void TLoginDialog::OkSpeedButtonClick() {
  TDownloadEntry* entry = FEntry;
  // A greyed box counts as off whatever its check state.
  const bool wholeServer = AddToSiteListCheckBox->isEnabled() && AddToSiteListCheckBox->isChecked();
  // The dialog is hidden before the entry receives the login. After Detach, FEntry is null, so OK
  // only hides.
  hide();
  if (entry != nullptr)
    entry->SetLogin(UserEdit->text().toStdString(), PasswordEdit->text().toStdString(),
                    wholeServer);
}

void TLoginDialog::keyPressEvent(QKeyEvent* event) {
  // Enter answers from any field; Escape closes, leaving the download stopped.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OkSpeedButtonClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QDialog::keyPressEvent(event);
}
