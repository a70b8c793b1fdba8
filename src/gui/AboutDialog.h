#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The product's contact address, shown in the about box.
inline constexpr const char* kContactEmail = "support@tarvex.example";

// The about box: the program's name and version, its home page and contact address, and
// the credits.
class TAboutDialog : public QDialog {
  Q_OBJECT
 public:
  // homePage: the address the home page link shows; the link runs onHomePage.
  TAboutDialog(QWidget* parent, const std::string& homePage, std::function<void()> onHomePage);

  // The home page address shown, for a changed setting.
  void SetHomePage(const std::string& homePage);

  static constexpr int kClientWidth = 360;
  static constexpr int kClientHeight = 299;
  static constexpr int kLogoHeight = 50;

 private:
  void LinkActivated(const QString& link);

  std::function<void()> onHomePage_;
  QLabel* LogoImage;
  QLabel* TitleLabel;
  QLabel* VerLabel;
  QLabel* HomePageLabel;
  QLabel* EmailLabel;
  QPlainTextEdit* AuthorsMemo;
  QPushButton* StartSpeedButton;
};
