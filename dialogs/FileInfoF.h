#pragma once
#include <QDialog>
#include <string>

class TDownloadFileData;
class TDownloadFileList;
class TProgrammOptions;
class TSitePasswordList;

// What the add-download dialog works on; none of it is owned.
struct TFileInfoContext {
  TDownloadFileList* List = nullptr;
  TProgrammOptions* Options = nullptr;
  TSitePasswordList* Sites = nullptr;  // may be null
  std::string TempDir;                 // the program's temp/ folder (histories)
};

// The add-download dialog. Questions and errors go through MainWindow().ShowMessageBox.
class TFileInfoForm : public QDialog {
  Q_OBJECT
 public:
  TFileInfoForm(QWidget* parent, const TFileInfoContext& context);
  void ShowFileInfo(bool startNow, TDownloadFileData* fileData, const std::string& url,
                    const std::string& referer, const std::string& fileName, bool nonModal,
                    int offset, const std::string& comment);
  bool ApplyFileInfo(bool startNow);
  void ApplyLanguage();
};
