/*
 * Shows the host's site list in a four-column tree and lets the user add, edit, delete and sort
 * sites. Add and edit go through the ShowSite hook, and delete asks first. Each change acts on the
 * list itself and is followed by RefreshSiteList, which rebuilds the rows in list order so that
 * row i is site i. Save has nothing to store, because the list is already changed in place.
 */
#include "gui/settings/SitesPage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>

#include "base/Language.h"
#include "base/TextFormat.h"
#include "downloads/SitePasswordList.h"
#include "gui/UiText.h"
#include "gui/settings/SettingsControls.h"

TSitesPage::TSitesPage(TSettingsContext& context, QWidget* parent)
    : TSettingsPage(context, "SiteManagerTabSheet", parent) {
  QGroupBox* group = GroupBox(this, "SPGroupBox");
  SPListView = new QTreeWidget(group);
  SPListView->setObjectName("SPListView");
  // Columns: site, user, password shown masked, and save folder.
  SPListView->setColumnCount(4);
  SPListView->setRootIsDecorated(false);
  SPListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  SPListView->setSelectionMode(QAbstractItemView::SingleSelection);
  SPListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SPListView->setUniformRowHeights(true);
  SPListView->header()->setSectionsClickable(true);
  SPListView->header()->setStretchLastSection(true);
  SPListView->setColumnWidth(0, 150);
  SPListView->setColumnWidth(1, 110);
  SPListView->setColumnWidth(2, 70);
  AddSPSpeedButton = Button(group, "AddSPSpeedButton", "Добавить");
  AddSPSpeedButton->setIcon(QIcon::fromTheme("list-add"));
  EditSPSpeedButton = Button(group, "EditSPSpeedButton", "Изменить");
  EditSPSpeedButton->setIcon(QIcon::fromTheme("document-properties"));
  DeleteSPSpeedButton = Button(group, "DeleteSPSpeedButton", "Удалить");
  DeleteSPSpeedButton->setIcon(QIcon::fromTheme("list-remove"));
  Caption(group, lsOptionsForm, 15251, "Список сайтов", "g");
  Caption(AddSPSpeedButton, lsGeneralMessages, 13084, "Добавить");
  Caption(EditSPSpeedButton, lsGeneralMessages, 13081, "Изменить");
  Caption(DeleteSPSpeedButton, lsGeneralMessages, 13085, "Удалить");
  Hint(AddSPSpeedButton, lsOptionsForm, 15256, "Добавить новый сайт в список");
  Hint(EditSPSpeedButton, lsOptionsForm, 15257, "Изменить настройки сайта");
  Hint(DeleteSPSpeedButton, lsOptionsForm, 15258, "Удалить сайт из списка");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddSPSpeedButton);
  buttons->addWidget(EditSPSpeedButton);
  buttons->addWidget(DeleteSPSpeedButton);
  buttons->addStretch();
  auto* inner = new QVBoxLayout(group);
  inner->addWidget(SPListView, 1);
  inner->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group, 1);

  connect(AddSPSpeedButton, &QPushButton::clicked, this, [this] { AddSite(); });
  connect(EditSPSpeedButton, &QPushButton::clicked, this, [this] { EditSite(); });
  connect(DeleteSPSpeedButton, &QPushButton::clicked, this, [this] { DeleteSite(); });
  connect(SPListView, &QTreeWidget::itemDoubleClicked, this, [this] { EditSite(); });
  connect(SPListView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateSiteButtons(); });
  connect(SPListView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SiteHeaderClicked(column); });
  // The Delete key acts only while the list has focus, and only when the Delete button is enabled,
  // that is, while a row is selected.
  auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), SPListView);
  deleteKey->setContext(Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] {
    if (DeleteSPSpeedButton->isEnabled()) DeleteSite();
  });
  WatchChanges();
}

void TSitesPage::ApplyLanguage() {
  TSettingsPage::ApplyLanguage();
  SPListView->setHeaderLabels(
      {UiText(lsOptionsForm, 15252, "Хост/Сайт"), UiText(lsOptionsForm, 15253, "Пользователь"),
       UiText(lsOptionsForm, 15254, "Пароль"), UiText(lsOptionsForm, 15255, "Сохранять в папке")});
  // The list is named for screen readers after the group it fills.
  SPListView->setAccessibleName(findChild<QGroupBox*>("SPGroupBox")->title().trimmed());
}

// The options are not used: the rows come from the host's site list.
void TSitesPage::Load(const TProgramOptions&) {
  RefreshSiteList();
}

bool TSitesPage::Save(TProgramOptions&) {
  return true;
}

void TSitesPage::RefreshSiteList() {
  // The rows are rebuilt rather than sorted by the view, which keeps row order equal to list
  // order; EditSite and DeleteSite rely on this when they map a row back to a site by its index.
  SPListView->clear();
  TSitePasswordList* sites = context_.SiteList();
  if (sites != nullptr) {
    for (int i = 0; i < sites->SiteCount(); ++i) {
      const TSitePassword* site = sites->GetSiteAt(i);
      auto* row = new QTreeWidgetItem(SPListView);
      row->setText(0, Q(site->Site));
      row->setText(1, Q(site->User));
      // A stored password shows as five stars, never its text; an empty one shows nothing.
      row->setText(2, site->Password.empty() ? QString() : QString("*****"));
      row->setText(3, Q(site->SaveTo));
    }
  }
  const int key = sites != nullptr ? sites->SortKey : 0;
  // The sort key's size picks the column and its sign the direction: -2 marks column 1 descending
  // and 4 marks column 3 ascending. A key of 0, used when there is no list, or any other size
  // shows no indicator.
  const int column = std::abs(key) == 1 ? 0 : std::abs(key) == 2 ? 1 : std::abs(key) == 4 ? 3 : -1;
  SPListView->header()->setSortIndicatorShown(column >= 0);
  if (column >= 0)
    SPListView->header()->setSortIndicator(column,
                                           key < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  UpdateSiteButtons();
}

void TSitesPage::UpdateSiteButtons() {
  const bool selected = !SPListView->selectedItems().isEmpty();
  // Hooks is dereferenced unchecked; the dialog sets it to itself before it creates the pages.
  const bool canShow = static_cast<bool>(context_.Hooks->ShowSite);
  // Adding needs the hook and a list, editing needs a selection and the hook, and deleting needs
  // only a selection.
  AddSPSpeedButton->setEnabled(canShow && context_.SiteList() != nullptr);
  EditSPSpeedButton->setEnabled(selected && canShow);
  DeleteSPSpeedButton->setEnabled(selected);
}

void TSitesPage::AddSite() {
  const auto& show = context_.Hooks->ShowSite;
  if (!show) return;
  // The dialog's result is not looked at; the rows are rebuilt either way.
  show(nullptr);
  RefreshSiteList();
}

void TSitesPage::EditSite() {
  const auto& show = context_.Hooks->ShowSite;
  TSitePasswordList* sites = context_.SiteList();
  QTreeWidgetItem* row = SPListView->currentItem();
  if (!show || sites == nullptr || row == nullptr) return;
  // The row index is the site index because the rows mirror the list; a null site stops the edit.
  TSitePassword* site = sites->GetSiteAt(SPListView->indexOfTopLevelItem(row));
  if (site == nullptr) return;
  show(site);
  RefreshSiteList();
}

void TSitesPage::DeleteSite() {
  TSitePasswordList* sites = context_.SiteList();
  QTreeWidgetItem* row = SPListView->currentItem();
  if (sites == nullptr || row == nullptr) return;
  const int index = SPListView->indexOfTopLevelItem(row);
  const TSitePassword* site = sites->GetSiteAt(index);
  if (site == nullptr) return;
  const int answer = Message(miQuestion, lsGeneralMessages, 13054, "YES", "YES NO", 60,
                             FillPlaceholders(Text(lsUserMessages, 14079), site->Site));
  // Only Yes deletes; the rows are rebuilt either way.
  if (answer == mrYes) sites->DeleteSite(index);
  RefreshSiteList();
}

void TSitesPage::SiteHeaderClicked(int column) {
  TSitePasswordList* sites = context_.SiteList();
  // Clicking the password header does nothing; any other column index goes to SortSites as it is,
  // and the rows and indicator are rebuilt.
  if (sites == nullptr || column == 2) return;  // passwords are not sorted by
  sites->SortSites(column);
  RefreshSiteList();
}
