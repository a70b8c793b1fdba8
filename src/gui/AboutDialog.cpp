/*
 * Builds a fixed-size modal about box: a painted band with the program icon, the title and
 * version, two link labels, a read-only credits text, and an Ok button that accepts the dialog.
 * The link labels carry internal targets rather than real addresses, so every click comes back to
 * LinkActivated. LinkActivated either runs the caller's home-page callback or hands a mailto
 * address to the platform. SetHomePage can be called again later to change the shown address
 * without rebuilding the dialog.
 */
#include "gui/AboutDialog.h"

#include <QGridLayout>

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/Platform.h"
#include "base/ProgramVersion.h"
#include "gui/MainForm.h"
#include "gui/Pictures.h"

namespace {

// Internal link targets: LinkText puts them in the anchors and LinkActivated compares the
// activated href against them, so both places must use the same strings.
constexpr const char* kHomePageLink = "homepage";
constexpr const char* kEmailLink = "email";

// The band across the top: the program's colours and its icon (the title is below it).
QPixmap Logo(int width, int height, qreal ratio) {
  // The pixmap is allocated in device pixels but drawn in logical ones: a 360 by 50 band at ratio
  // 2 holds 720 by 100 pixels, so it stays sharp on high-density screens.
  QPixmap picture(QSize(width, height) * ratio);
  picture.setDevicePixelRatio(ratio);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient band(0, 0, width, 0);
  band.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  band.setColorAt(1, QColor(0x3d, 0x8b, 0xd9));
  painter.fillRect(QRect(0, 0, width, height), band);
  // The icon is a square 10 smaller than the band, placed 5 from the top, which leaves an even 5
  // above and below; with the 50-high band it is 40 by 40 at (8, 5).
  const int side = height - 10;
  ApplicationIcon().paint(&painter, QRect(8, 5, side, side));
  return picture;
}

// A label that looks and acts like a link: the text is escaped, the target is our own name.
QString LinkText(const QString& text, const char* target) {
  // %1 takes the target and %2 the escaped text, so an address containing & or < is shown
  // literally instead of breaking the anchor.
  return QString("<a href=\"%1\">%2</a>").arg(target, text.toHtmlEscaped());
}

}  // namespace

// CustomizeWindowHint with these explicit hints leaves only a title, a system menu and a close
// button on the frame.
TAboutDialog::TAboutDialog(QWidget* parent, const std::string& homePage,
                           std::function<void()> onHomePage)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      onHomePage_(std::move(onHomePage)),
      LogoImage(new QLabel(this)),
      TitleLabel(new QLabel(this)),
      VerLabel(new QLabel(this)),
      HomePageLabel(new QLabel(this)),
      EmailLabel(new QLabel(this)),
      AuthorsMemo(new QPlainTextEdit(this)),
      StartSpeedButton(new QPushButton("Ok", this)) {
  setObjectName("AboutForm");
  setWindowTitle("About...");
  setModal(true);

  LogoImage->setObjectName("LogoImage");
  LogoImage->setFixedHeight(kLogoHeight);
  LogoImage->setPixmap(Logo(kClientWidth, kLogoHeight, devicePixelRatioF()));
  LogoImage->setAccessibleName(kProgramTitle);

  TitleLabel->setObjectName("TitleLabel");
  TitleLabel->setText(kProgramTitle);
  QFont titleFont = TitleLabel->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
  TitleLabel->setFont(titleFont);

  VerLabel->setObjectName("VerLabel");
  VerLabel->setText(QString("ver. ") + kProgramVersion);

  // Rich text plus link interaction makes each label emit linkActivated with its href; both labels
  // go to LinkActivated, which tells them apart by target.
  for (QLabel* link : {HomePageLabel, EmailLabel}) {
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QLabel::linkActivated, this, &TAboutDialog::LinkActivated);
  }
  HomePageLabel->setObjectName("HomePageLabel");
  SetHomePage(homePage);
  EmailLabel->setObjectName("EmailLabel");
  EmailLabel->setText(LinkText(kContactEmail, kEmailLink));
  EmailLabel->setAccessibleName(kContactEmail);
  EmailLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  AuthorsMemo->setObjectName("AuthorsMemo");
  AuthorsMemo->setReadOnly(true);
  AuthorsMemo->setFrameShape(QFrame::NoFrame);
  AuthorsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  AuthorsMemo->setAccessibleName("Credits");
  AuthorsMemo->clear();
  AuthorsMemo->setPlainText(QString("%1 %2\n"
                                    "A download manager: several connections per file, "
                                    "resuming, a queue and a scheduler.\n\n"
                                    "Development: the Tarvex developers\n"
                                    "Languages: English, Russian\n"
                                    "Built with Qt %3")
                                .arg(kProgramTitle, kProgramVersion, QT_VERSION_STR));

  StartSpeedButton->setObjectName("StartSpeedButton");
  StartSpeedButton->setFlat(true);
  // Default, so Enter closes the dialog through accept.
  StartSpeedButton->setDefault(true);
  StartSpeedButton->setAccessibleName("Ok");
  connect(StartSpeedButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* body = new QGridLayout;
  body->setContentsMargins(12, 8, 12, 8);
  body->addWidget(TitleLabel, 0, 0);
  body->addWidget(VerLabel, 0, 1, Qt::AlignRight | Qt::AlignBottom);
  // One row each: long addresses or a large font must not make them overlap.
  body->addWidget(HomePageLabel, 1, 0, 1, 2);
  body->addWidget(EmailLabel, 2, 0, 1, 2);
  body->addWidget(AuthorsMemo, 3, 0, 1, 2);
  body->addWidget(StartSpeedButton, 4, 0, 1, 2, Qt::AlignHCenter);
  body->setRowStretch(3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(LogoImage);
  layout->addLayout(body, 1);
  // The designed size, or what a larger font needs.
  const QSize needed = layout->totalMinimumSize();
  // Each side takes the larger value: if the layout needs 380 by 280, the dialog becomes 380 by
  // 299, and it cannot be resized afterwards.
  setFixedSize(std::max(kClientWidth, needed.width()), std::max(kClientHeight, needed.height()));
}

void TAboutDialog::SetHomePage(const std::string& homePage) {
  const QString text = QString::fromStdString(homePage);
  // The label holds anchor HTML, while the accessible name gets the plain address so screen
  // readers do not read markup.
  HomePageLabel->setText(LinkText(text, kHomePageLink));
  HomePageLabel->setAccessibleName(text);
}

void TAboutDialog::LinkActivated(const QString& link) {
  if (link == kHomePageLink) {
    // A dialog built with an empty callback ignores the home page click.
    if (onHomePage_) onHomePage_();
  } else if (link == kEmailLink) {
    // An address, never a program: the desktop's mail program opens it.
    Platform().OpenDocument(std::string("mailto:") + kContactEmail);
  }
}
