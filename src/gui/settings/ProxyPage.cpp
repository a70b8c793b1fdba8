/*
 * Builds one group of controls each for the HTTP and FTP proxy, plus the passive-mode box, and
 * moves their values to and from TProgramOptions. Load fills each server combo box from its
 * history before setting the stored server as edit text, and ends by syncing which fields are
 * enabled. Validate checks the two port edits. Save writes every field back, and SaveHistories
 * adds the current server texts to the same histories. UpdateProxyControls enables a proxy's
 * fields only while its use box is ticked; it runs on each toggle and at the end of Load.
 */
#include "gui/settings/ProxyPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <utility>
#include <vector>

#include "base/Language.h"
#include "downloads/ProgramOptions.h"
#include "gui/settings/SettingsControls.h"

namespace {

// The history keys equal the combo boxes' object names. Load and SaveHistories both pass them with
// context_.HistoryFolder(), so one key serves both directions.
constexpr const char* kHTTPProxyHistory = "HTTPProxyServerComboBox";
constexpr const char* kFTPProxyHistory = "FTPProxyServerComboBox";

}  // namespace

TProxyPage::TProxyPage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "ProxyTabSheet", parent) {
  auto* layout = new QVBoxLayout(this);
  // Each row gives the member pointers to fill, plus the text numbers and built-in texts for the
  // use box and server label. The server label's object name also comes from here, while the other
  // names are built from Kind.
  const struct {
    const char* Kind;
    QCheckBox** Use;
    QComboBox** Server;
    QLineEdit** Port;
    QLineEdit** User;
    QLineEdit** Password;
    int UseNumber;
    const char* UseBuiltIn;
    const char* ServerLabel;
    int ServerNumber;
    const char* ServerBuiltIn;
  } proxies[] = {
      {"HTTP", &UseHTTPProxyCheckBox, &HTTPProxyServerComboBox, &HTTPProxyPortEdit,
       &HTTPProxyUserEdit, &HTTPProxyPasswordEdit, 15151, "Использовать HTTP прокси сервер",
       "HTTpProxyLabel", 15152, "HTTP Proxy server:"},
      {"FTP", &UseFTPProxyCheckBox, &FTPProxyServerComboBox, &FTPProxyPortEdit, &FTPProxyUserEdit,
       &FTPProxyPasswordEdit, 15153, "Использовать FTP прокси сервер", "FTPProxyLabel", 15154,
       "Proxy server:"},
  };
  for (const auto& p : proxies) {
    const std::string kind = p.Kind;
    // Names are Kind plus a suffix; for example "FTP" gives "FTPProxyPortEdit", and the use box
    // becomes "UseFTPProxyCheckBox". Each c_str() points into a temporary string that lives only
    // until the end of its statement.
    auto name = [&](const char* suffix) { return kind + suffix; };
    QGroupBox* group = GroupBox(this, name("ProxyGroupBox").c_str());
    *p.Use = CheckBox(group, ("Use" + name("ProxyCheckBox")).c_str(), p.UseBuiltIn);
    *p.Server = ComboBox(group, name("ProxyServerComboBox").c_str(), true);
    (*p.Server)->lineEdit()->setMaxLength(250);
    *p.Port = LineEdit(group, name("ProxyPortEdit").c_str(), 7);
    (*p.Port)->setText(QString::number(kDefaultProxyPort));
    *p.User = LineEdit(group, name("ProxyUserEdit").c_str());
    *p.Password = LineEdit(group, name("ProxyPasswordEdit").c_str());
    (*p.Password)->setEchoMode(QLineEdit::Password);
    QLabel* serverLabel = Label(group, p.ServerLabel, p.ServerBuiltIn, *p.Server);
    QLabel* portLabel = Label(group, name("ProxyPortLabel").c_str(), "Порт:", *p.Port);
    QLabel* userLabel = Label(group, name("ProxyUserLabel").c_str(), "Пользователь:", *p.User);
    QLabel* passwordLabel =
        Label(group, name("ProxyPasswordLabel").c_str(), "Пароль:", *p.Password);
    Caption(*p.Use, lsOptionsForm, p.UseNumber, p.UseBuiltIn);
    Caption(serverLabel, lsOptionsForm, p.ServerNumber, p.ServerBuiltIn);
    // These three captions come from lsGeneralMessages, while the rest of the page uses
    // lsOptionsForm.
    Caption(portLabel, lsGeneralMessages, 13019, "Порт:");
    Caption(userLabel, lsGeneralMessages, 13017, "Пользователь:");
    Caption(passwordLabel, lsGeneralMessages, 13018, "Пароль:");
    // Row 0 is the use box across all four columns, and row 1 puts server and port side by side.
    // The user and password edits span columns 1 to 3, and column 1 takes the spare width.
    auto* grid = new QGridLayout(group);
    grid->addWidget(*p.Use, 0, 0, 1, 4);
    grid->addWidget(serverLabel, 1, 0);
    grid->addWidget(*p.Server, 1, 1);
    grid->addWidget(portLabel, 1, 2);
    grid->addWidget(*p.Port, 1, 3);
    (*p.Port)->setMaximumWidth((*p.Port)->fontMetrics().horizontalAdvance("0000000") + 16);
    grid->addWidget(userLabel, 2, 0);
    grid->addWidget(*p.User, 2, 1, 1, 3);
    grid->addWidget(passwordLabel, 3, 0);
    grid->addWidget(*p.Password, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    layout->addWidget(group);
    // Toggling either box refreshes the fields of both proxies.
    connect(*p.Use, &QCheckBox::toggled, this, [this] { UpdateProxyControls(); });
  }
  UseFTPPasvModeCheckBox =
      CheckBox(this, "UseFTPPasvModeCheckBox", "Использовать пассивный режим для FTP (PASV mode)");
  Caption(UseFTPPasvModeCheckBox, lsOptionsForm, 15155,
          "Использовать пассивный режим для FTP (PASV mode)");
  layout->addWidget(UseFTPPasvModeCheckBox);
  layout->addStretch(1);
  WatchChanges();
}

void TProxyPage::Load(const TProgramOptions& o) {
  const std::string history = context_.HistoryFolder();
  UseHTTPProxyCheckBox->setChecked(o.UseHTTPProxy);
  // The history is loaded before the stored server is set as edit text, so the stored value is
  // what shows once the list is filled.
  LoadHistoryInto(HTTPProxyServerComboBox, history, kHTTPProxyHistory);
  HTTPProxyServerComboBox->setEditText(Q(o.HTTPProxyServer));
  HTTPProxyPortEdit->setText(QString::number(ShownProxyPort(o.HTTPProxyPort)));
  HTTPProxyUserEdit->setText(Q(o.HTTPProxyUser));
  HTTPProxyPasswordEdit->setText(Q(o.HTTPProxyPassword));
  UseFTPProxyCheckBox->setChecked(o.UseFTPProxy);
  LoadHistoryInto(FTPProxyServerComboBox, history, kFTPProxyHistory);
  FTPProxyServerComboBox->setEditText(Q(o.FTPProxyServer));
  FTPProxyPortEdit->setText(QString::number(ShownProxyPort(o.FTPProxyPort)));
  FTPProxyUserEdit->setText(Q(o.FTPProxyUser));
  FTPProxyPasswordEdit->setText(Q(o.FTPProxyPassword));
  UseFTPPasvModeCheckBox->setChecked(o.UseFTPPASVMode);
  // setChecked emits toggled only when the state really changes, so this direct call is needed
  // when a box keeps its state.
  UpdateProxyControls();
}

std::optional<TSettingsPage::TRefusal> TProxyPage::Validate() const {
  // Both ports are checked, HTTP first and then FTP, even when that proxy is switched off. The
  // first refusal returns with its edit and verdict, and std::nullopt means both passed.
  for (QLineEdit* port : {HTTPProxyPortEdit, FTPProxyPortEdit}) {
    const TRuleVerdict verdict = ProxyPortRule(Trimmed(port->text()));
    if (!verdict.Accepted) return TRefusal{port, verdict};
  }
  return std::nullopt;
}

bool TProxyPage::Save(TProgramOptions& o) {
  o.UseHTTPProxy = UseHTTPProxyCheckBox->isChecked();
  // Server and port text are trimmed, but user name and password are stored exactly as typed,
  // spaces included.
  o.HTTPProxyServer = Trimmed(HTTPProxyServerComboBox->currentText());
  o.HTTPProxyPort = ProxyPortValue(Trimmed(HTTPProxyPortEdit->text()));
  o.HTTPProxyUser = S(HTTPProxyUserEdit->text());
  o.HTTPProxyPassword = S(HTTPProxyPasswordEdit->text());
  o.UseFTPProxy = UseFTPProxyCheckBox->isChecked();
  o.FTPProxyServer = Trimmed(FTPProxyServerComboBox->currentText());
  o.FTPProxyPort = ProxyPortValue(Trimmed(FTPProxyPortEdit->text()));
  o.FTPProxyUser = S(FTPProxyUserEdit->text());
  o.FTPProxyPassword = S(FTPProxyPasswordEdit->text());
  o.UseFTPPASVMode = UseFTPPasvModeCheckBox->isChecked();
  // Always true; the port text is not checked again here.
  return true;
}

void TProxyPage::SaveHistories() {
  // The TFilling on context_ stays in place for both history updates.
  const TFilling filling(context_);
  AddToHistory(HTTPProxyServerComboBox, context_.HistoryFolder(), kHTTPProxyHistory);
  AddToHistory(FTPProxyServerComboBox, context_.HistoryFolder(), kFTPProxyHistory);
}

void TProxyPage::UpdateProxyControls() {
  const std::pair<QCheckBox*, std::vector<QWidget*>> proxies[] = {
      {UseHTTPProxyCheckBox,
       {HTTPProxyServerComboBox, HTTPProxyPortEdit, HTTPProxyUserEdit, HTTPProxyPasswordEdit}},
      {UseFTPProxyCheckBox,
       {FTPProxyServerComboBox, FTPProxyPortEdit, FTPProxyUserEdit, FTPProxyPasswordEdit}},
  };
  // Each proxy's four fields follow its own use box, and the passive-mode box is never disabled.
  for (const auto& [use, fields] : proxies) {
    for (QWidget* field : fields)
      field->setEnabled(use->isChecked());
  }
}
