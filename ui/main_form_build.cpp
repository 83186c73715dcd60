// The control tree of the window: every control with its name, texts, Tag,
// initial state and layout rule, at the places designed for a client area of
// 684 × 505 (a page of 676 × 477).

#include <algorithm>
#include <initializer_list>

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#include "engine/settings.h"
#include "ui/desktop_open.h"
#include "ui/error_report.h"
#include "ui/groups_model.h"
#include "ui/image_list_model.h"
#include "ui/main_form.h"
#include "ui/make_controls.h"
#include "ui/pictures.h"
#include "ui/texts.h"

using velmora::Setting;
using velmora::ui::Explain;
using velmora::ui::Glyph;
using velmora::ui::ImageView;
using velmora::ui::kGroupInsets;
using velmora::ui::LayoutRule;
using velmora::ui::Make;
using velmora::ui::MakeBitButton;
using velmora::ui::MakePanel;
using velmora::ui::MakeStaticText;
using velmora::ui::PageControl;
using velmora::ui::SetBold;
using velmora::ui::SetTag;
using velmora::ui::StaticText;

namespace {

// The client area the layout is drawn for; every QRect placed directly on the window is written in
// this 684 × 505 frame.
constexpr QSize kClientSize(684, 505);
// A main page is what pcMain's margins (4, 24, 4, 4) leave of the client area: 684 − 4 − 4 = 676
// wide and 505 − 24 − 4 = 477 high.
constexpr QSize kPageSize(676, 477);
// A sub-page of pcProcessMode, which is 676 × 439 with margins (4, 34, 4, 4): 676 − 8 = 668 wide
// and 439 − 38 = 401 high.
constexpr QSize kSubPageSize(668, 401);

// Makes a tab page with no parent and hands it to `control` with its caption and optional icon.
// Tabs appear in call order, so the order of the calls in BuildWindow is the order of pcMain's
// tabs.
QWidget* MakePage(PageControl* control, const char* name, const QString& caption,
                  const QIcon& icon = {}) {
  auto* page = new QWidget;
  page->setObjectName(QString::fromLatin1(name));
  control->addTab(page, icon, caption);
  return page;
}

// Makes a scroll bar that carries `tag` and starts at `position`.
QScrollBar* MakeBar(QWidget* parent, const char* name, Qt::Orientation orientation, int tag,
                    int min, int max, int position) {
  auto* bar = Make<QScrollBar>(parent, name, orientation);
  SetTag(bar, tag);
  // The range is set before the value because QScrollBar starts with a range of 0 to 99. Setting
  // 900 first would clamp it to 99, and the later setRange would not move it back.
  bar->setRange(min, max);
  bar->setValue(position);
  // Arrows and clicks into the track move by one.
  bar->setSingleStep(1);
  bar->setPageStep(1);
  return bar;
}

// Makes a frameless edit box. In the expert rows it gets the same tag as its row's scroll bar, so
// either control identifies the same setting.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int tag) {
  auto* ed = Make<QLineEdit>(parent, name, text);
  ed->setFrame(false);
  SetTag(ed, tag);
  // Files dropped on a box are the window's, never text for the box.
  ed->setAcceptDrops(false);
  return ed;
}

// Runs a modal open dialog. It returns nullopt when the dialog is cancelled, and otherwise the
// chosen files, possibly none, as paths.
std::optional<std::vector<std::filesystem::path>> RunOpenDialog(QWidget* parent,
                                                                const std::string& separator) {
  const std::unique_ptr<QFileDialog> dialog = velmora::ui::MakeOpenDialog(parent, separator);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::filesystem::path> chosen;
  for (const QString& file : dialog->selectedFiles()) {
    // encodeName turns each name into the local file-system encoding before it becomes a
    // std::filesystem::path.
    chosen.emplace_back(QFile::encodeName(file).toStdString());
  }
  return chosen;
}

}  // namespace

// Builds the whole window. The pages must exist before the Build…Page calls, which fill tshFiles
// and the other page fields that are assigned here.
void TMainForm::BuildWindow() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromUtf8(velmora::kProgramTitle));
  setWindowIcon(velmora::ui::ProgramIcon());
  // The desktop's own font family at the 11-pixel height the layout is drawn for.
  QFont designed = font();
  designed.setPixelSize(11);
  setFont(designed);
  // Outer 692 × 532 at start and at least 692 × 416: the frame takes 8 × 27.
  resize(kClientSize);
  setMinimumSize(684, 389);

  // The callbacks are std::function members set to desktop behaviour here. openFile passes any
  // failure message through showError, and it checks that showError is set first, since the member
  // may have been cleared.
  showError = [this](const QString& text) { velmora::ui::ShowErrorBox(this, text); };
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  openFile = [this](const std::filesystem::path& file) {
    velmora::ui::OpenFileOnDesktop(file, this, [this](const QString& message) {
      if (showError) showError(velmora::ui::ErrorReportText(message));
    });
  };
  // The lambda reads separator_ each time it runs, not when it is made, so the dialog always gets
  // the current separator.
  openFiles = [this] { return RunOpenDialog(this, separator_); };

  // Dereferences Images, so the image list must exist before BuildWindow runs. The model is a
  // child of the window.
  imagesModel_ = new velmora::ui::ImageListModel(*Images, this);
  // Index 0 becomes the Expert tab's icon and index 1 the Quick tab's icon in BuildProcessPage, so
  // these must be set before that call.
  ilIcons = {velmora::ui::TabIcon(0), velmora::ui::TabIcon(1)};

  Container(this, kClientSize);
  // pcMain is the whole client area. Its margins fix the page size used by every Build…Page.
  pcMain = Place(Make<PageControl>(this, "pcMain", QMargins(4, 24, 4, 4)), LayoutRule::Fills(),
                 QRect(0, 0, 684, 505));
  SetTag(pcMain, 0);
  tshFiles = MakePage(pcMain, "tshFiles", QString::fromUtf8(velmora::texts::kFilesPage));
  tshProcess = MakePage(pcMain, "tshProcess", QString::fromUtf8(velmora::texts::kProcessPage));
  // The result tab is a PairReviewPage, not a plain page. tshResult points at the same widget, so
  // code that reaches the page through either field sees one object.
  review_ = new velmora::ui::PairReviewPage;
  review_->setObjectName(QStringLiteral("tshResult"));
  pcMain->addTab(review_, QString::fromUtf8(velmora::texts::kResultPage));
  tshResult = review_;
  tshGroups = MakePage(pcMain, "tshGroups", QString::fromUtf8(velmora::texts::kGroupsPage));
  tshAbout = MakePage(pcMain, "tshAbout", QString::fromUtf8(velmora::texts::kAboutPage));
  // The window opens on the file list whatever tab was added last.
  pcMain->setCurrentWidget(tshFiles);

  // BuildBusyPanel comes last, so pWait is made after every page. Its sbBreak does not exist yet
  // while BuildResultPage runs.
  BuildFilesPage();
  BuildProcessPage();
  BuildResultPage();
  BuildGroupsPage();
  BuildAboutPage();
  BuildBusyPanel();
}

void TMainForm::BuildFilesPage() {
  QWidget* page = tshFiles;
  Container(page, kPageSize);
  // 489 wide, leaving an 8-pixel gap to the preview and buttons column that starts at x = 497.
  lvImages = Place(Make<QTableView>(page, "lvImages"), LayoutRule::LeftStrip().Growing(),
                   QRect(0, 0, 489, 477));
  lvImages->setModel(imagesModel_);
  lvImages->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvImages->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvImages->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvImages->setShowGrid(true);
  lvImages->setSortingEnabled(false);
  lvImages->setWordWrap(false);
  lvImages->setTextElideMode(Qt::ElideMiddle);
  lvImages->setAlternatingRowColors(true);
  lvImages->verticalHeader()->hide();
  // Rows are the font height plus 6, so with a 13-pixel font each row is 19 pixels.
  lvImages->verticalHeader()->setDefaultSectionSize(lvImages->fontMetrics().height() + 6);
  lvImages->horizontalHeader()->setSectionsClickable(false);
  // The path takes what the size and dimension columns leave: those two are
  // as wide as their longest likely text, so the list never has to measure rows.
  {
    QHeaderView* header = lvImages->horizontalHeader();
    const QFontMetrics metrics(lvImages->font());
    // Room for the cell's margins: with an average character width of 6 the padding is 2 × 6 + 8 =
    // 20 pixels.
    const int pad = 2 * metrics.averageCharWidth() + 8;
    // Returns the widest measured text plus the padding. For example, header and sample texts of
    // 40 and 55 pixels with a padding of 20 give a 75-pixel column.
    const auto widest = [&](std::initializer_list<QString> texts) {
      int width = 0;
      for (const QString& text : texts) width = std::max(width, metrics.horizontalAdvance(text));
      return width + pad;
    };
    // Column 0 (the path) is the only stretching one, so resizing the window changes only its
    // width.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(1, widest({QString::fromUtf8(velmora::texts::kSizeColumn),
                                     QString::fromUtf8(velmora::texts::kWidestSize)}));
    header->resizeSection(2, widest({QString::fromUtf8(velmora::texts::kDimensionsColumn),
                                     QString::fromUtf8(velmora::texts::kWidestDimensions)}));
  }
  lvImages->horizontalHeader()->setHighlightSections(false);

  gbPreview =
      Place(Make<QGroupBox>(page, "gbPreview", QString::fromUtf8(velmora::texts::kPreviewBox)),
            LayoutRule::Right(), QRect(497, 0, 179, 179));
  // The insets keep children clear of the frame and caption: the preview gets 179 − 2 − 2 = 175 by
  // 179 − 15 − 2 = 162.
  Container(gbPreview, QSize(179, 179), kGroupInsets);
  iPreview = Place(Make<ImageView>(gbPreview, "iPreview", ImageView::Mode::Fit),
                   LayoutRule::Fills(), QRect(2, 15, 175, 162));

  // The three list buttons sit 32 pixels apart (187, 219, 251), each 25 high with a 7-pixel gap.
  // They end at x = 671, 5 pixels from the page's right edge.
  bAdd =
      Place(MakeBitButton(page, "bAdd", QString::fromUtf8(velmora::texts::kAddButton), Glyph::Add),
            LayoutRule::Right(), QRect(502, 187, 169, 25));
  bDel = Place(MakeBitButton(page, "bDel", QString::fromUtf8(velmora::texts::kStrikeOutButton),
                             Glyph::StrikeOut),
               LayoutRule::Right(), QRect(502, 219, 169, 25));
  bErase = Place(
      MakeBitButton(page, "bErase", QString::fromUtf8(velmora::texts::kEraseButton), Glyph::Erase),
      LayoutRule::Right(), QRect(502, 251, 169, 25));
  // Anchored to the bottom right: bNext ends at 414 + 28 = 442 and bExit at 451 + 25 = 476, just
  // inside the 477-pixel page.
  bNext = Place(
      MakeBitButton(page, "bNext", QString::fromUtf8(velmora::texts::kNextButton), Glyph::Next),
      LayoutRule::RightBottom(), QRect(502, 414, 169, 28));
  SetBold(bNext);
  // Both forward buttons, bNext and bGo, start disabled.
  bNext->setEnabled(false);
  bExit = Place(Make<QPushButton>(page, "bExit", QString::fromUtf8(velmora::texts::kExitButton)),
                LayoutRule::RightBottom(), QRect(502, 451, 169, 25));
  Explain(bAdd, velmora::texts::kAddTip);
  Explain(bDel, velmora::texts::kStrikeOutTip);
  Explain(bErase, velmora::texts::kEraseTip);
  Explain(bNext, velmora::texts::kNextTip);
  Explain(bExit, velmora::texts::kExitTip);
  // Under the list's buttons, empty until something was added.
  lAddResult = Place(Make<QLabel>(page, "lAddResult", QString()), LayoutRule::Right(),
                     QRect(502, 284, 169, 44));
  // Plain text, so file names that look like markup show as they are.
  lAddResult->setTextFormat(Qt::PlainText);
  lAddResult->setWordWrap(true);
  lAddResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TMainForm::BuildProcessPage() {
  QWidget* page = tshProcess;
  Container(page, kPageSize);
  // Grows with the page but leaves the bottom 38 pixels for the bGo row at y = 446.
  pcProcessMode = Place(Make<PageControl>(page, "pcProcessMode", QMargins(4, 34, 4, 4)),
                        LayoutRule::TopStrip().Growing(), QRect(0, 0, 676, 439));
  pcProcessMode->setIconSize(QSize(32, 22));
  pcProcessMode->setDocumentMode(false);
  tshPExpert = MakePage(pcProcessMode, "tshPExpert", QString::fromUtf8(velmora::texts::kExpertPage),
                        ilIcons[0]);
  tshPQuick = MakePage(pcProcessMode, "tshPQuick", QString::fromUtf8(velmora::texts::kQuickPage),
                       ilIcons[1]);
  pcProcessMode->setCurrentWidget(tshPQuick);

  // Ends at 566 + 105 = 671, on the same right edge as the Files page buttons.
  bGo = Place(MakeBitButton(page, "bGo", QString::fromUtf8(velmora::texts::kGoButton), Glyph::Go),
              LayoutRule::RightBottom(), QRect(566, 446, 105, 26));
  SetBold(bGo);
  bGo->setEnabled(false);
  Explain(bGo, velmora::texts::kGoTip);
  // Beside bGo, in the row's free room to its left.
  bGroups = Place(MakeBitButton(page, "bGroups",
                                QString::fromUtf8(velmora::texts::kFindGroupsButton), Glyph::Go),
                  LayoutRule::RightBottom(), QRect(446, 446, 113, 26));
  bGroups->setEnabled(false);
  Explain(bGroups, velmora::texts::kFindGroupsTip);

  // Expert sub-page: a scroll bar and an edit box per setting, the preview below.
  QWidget* expert = tshPExpert;
  Container(expert, kSubPageSize);
  // Each row holds the addresses of the form's fields, so the loop below writes the made controls
  // straight into gbPixCount, sbPixCount and the other fields.
  struct SettingRow {
    QGroupBox** box;
    QScrollBar** bar;
    QLineEdit** edit;
    const char* boxName;
    const char* barName;
    const char* editName;
    const char* caption;
    const char* tip;  // on the box, so its bar and its edit box show it too
    int tag;
    Setting setting;
    int position;
    const char* text;
  };
  // The bars' ranges are the settings' own; the controls are made at 50, 7
  // and 900 and the first preset is applied when the window is created.
  const SettingRow rows[] = {
      {&gbPixCount, &sbPixCount, &edPixCount, "gbPixCount", "sbPixCount", "edPixCount",
       velmora::texts::kPointCountBox, velmora::texts::kPointCountTip, 1, Setting::PointCount, 50,
       "50"},
      {&gbPixFreq, &sbPixFreq, &edPixFreq, "gbPixFreq", "sbPixFreq", "edPixFreq",
       velmora::texts::kDirectionCountBox, velmora::texts::kDirectionCountTip, 2,
       Setting::DirectionCount, 7, "7"},
      {&gbCorrel, &sbCorrel, &edCorrel, "gbCorrel", "sbCorrel", "edCorrel",
       velmora::texts::kSensitivityBox, velmora::texts::kSensitivityTip, 3, Setting::Sensitivity,
       900, "0,9"},
  };
  // Each box is 57 high, so the rows sit at y = 0, 57 and 114 and end at 171, where gbPixels
  // begins.
  int top = 0;
  for (const SettingRow& row : rows) {
    QGroupBox* box = Place(Make<QGroupBox>(expert, row.boxName, QString::fromUtf8(row.caption)),
                           LayoutRule::TopStrip(), QRect(0, top, 668, 57));
    Container(box, QSize(668, 57), kGroupInsets);
    const velmora::SettingRange range = velmora::RangeOf(row.setting);
    // Only the sensitivity tip gets its %1 filled, with the setting's minimum. The others pass 0,
    // and Explain fills nothing unless the value is above zero.
    Explain(box, row.tip, separator_, row.setting == Setting::Sensitivity ? range.Min : 0);
    *row.box = box;
    *row.bar = Place(
        MakeBar(box, row.barName, Qt::Horizontal, row.tag, range.Min, range.Max, row.position),
        LayoutRule::LeftRight(), QRect(8, 25, 611, 16));
    *row.edit = Place(MakeEdit(box, row.editName, QString::fromUtf8(row.text), row.tag),
                      LayoutRule::Right(), QRect(627, 23, 33, 19));
    top += 57;
  }
  // 171 + 230 = 401 fills the rest of the sub-page height.
  gbPixels = Place(
      Make<QGroupBox>(expert, "gbPixels", QString::fromUtf8(velmora::texts::kDistributionBox)),
      LayoutRule::Fills(), QRect(0, 171, 668, 230));
  Container(gbPixels, QSize(668, 230), kGroupInsets);
  // The insets leave 668 − 4 = 664 by 230 − 17 = 213 for the picture.
  Image3 = Place(Make<ImageView>(gbPixels, "Image3", ImageView::Mode::Stretch), LayoutRule::Fills(),
                 QRect(2, 15, 664, 213));

  // Quick sub-page: three preset buttons with their captions; none follows the size.
  QWidget* quick = tshPQuick;
  Container(quick, kSubPageSize);
  // In an exclusive group checking one preset unchecks the others. The ids 1 to 3 match the
  // buttons' tags.
  presetGroup = new QButtonGroup(this);
  presetGroup->setExclusive(true);
  QToolButton** buttons[] = {&sbCh1, &sbCh2, &sbCh3};
  StaticText** captions[] = {&stCh1, &stCh2, &stCh3};
  const char* buttonNames[] = {"sbCh1", "sbCh2", "sbCh3"};
  const char* captionNames[] = {"stCh1", "stCh2", "stCh3"};
  for (int i = 0; i < 3; ++i) {
    // Buttons start at x = 0, 224 and 448 and are 217 wide, so there are 7-pixel gaps and the last
    // ends at 665 of 668.
    const int left = i * 224;
    auto* b = Place(Make<QToolButton>(quick, buttonNames[i]), LayoutRule::Fixed(),
                    QRect(left, 8, 217, 177));
    SetTag(b, i + 1);
    b->setCheckable(true);
    b->setAutoRaise(false);
    // Presets are numbered from 1, as in PresetValue below.
    b->setIcon(QIcon(QPixmap::fromImage(velmora::ui::PresetPicture(i + 1))));
    b->setIconSize(QSize(200, 150));
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    presetGroup->addButton(b, i + 1);
    *buttons[i] = b;
    *captions[i] = Place(MakeStaticText(quick, captionNames[i],
                                        QString::fromUtf8(velmora::texts::kPresetCaptions[i])),
                         LayoutRule::Fixed(), QRect(left, 192, 217, 17));
    // Each preset's own sensitivity fills the %1 of its tip, which the button and its caption both
    // show.
    const int presetSensitivity = velmora::PresetValue(Setting::Sensitivity, i + 1);
    Explain(b, velmora::texts::kPresetTips[i], separator_, presetSensitivity);
    Explain(*captions[i], velmora::texts::kPresetTips[i], separator_, presetSensitivity);
  }
  // setChecked emits toggled but not clicked, so this marks the first preset without running
  // sbCh1Click. That handler is not yet connected at this point anyway.
  sbCh1->setChecked(true);
}

void TMainForm::BuildResultPage() {
  QWidget* page = tshResult;
  // The page reaches the form only through these callbacks. stop names sbBreak, which does not
  // exist yet, but the lambda reads the field only when it is called, after BuildBusyPanel has
  // run.
  review_->Build(layout_, kPageSize,
                 {.guard = [this](const std::function<void()>& work) { Guard(work); },
                  .pairOnViewer = [this] { return PairOnViewer(); },
                  .runPairWaits = [this] { return Pair.AwaitingDecision; },
                  .relayout = [this] { Resize(); },
                  .repaint = [this] { Repaint(); },
                  .stop = [this] { sbBreakClick(sbBreak); }});
  // Where Swap is, which a group's pair does not show.
  bBackToGroups =
      Place(MakeBitButton(review_->pImage1, "bBackToGroups",
                          QString::fromUtf8(velmora::texts::kBackToGroupsButton), Glyph::Skip),
            LayoutRule::Fixed(), QRect(4, 4, 133, 22));
  bBackToGroups->setVisible(false);
  Explain(bBackToGroups, velmora::texts::kBackToGroupsTip);

  // Over the empty halves once a run is over, and along the top while a
  // close waits for the run; FormResize places them.
  // Before the first run the page shows what to do instead of two empty halves.
  lRunEnd = Make<QLabel>(page, "lRunEnd", QString::fromUtf8(velmora::texts::kFreshResultsHint));
  lRunEnd->setAlignment(Qt::AlignCenter);
  lRunEnd->setTextFormat(Qt::PlainText);
  lRunEnd->setWordWrap(true);
  SetBold(lRunEnd);
  // Both halves are hidden until a run, so lRunEnd's hint is what the page shows at first.
  review_->gbImage1->setVisible(false);
  review_->gbImage2->setVisible(false);
  lClosePending =
      Make<QLabel>(page, "lClosePending", QString::fromUtf8(velmora::texts::kClosePending));
  lClosePending->setAlignment(Qt::AlignCenter);
  lClosePending->setTextFormat(Qt::PlainText);
  lClosePending->setWordWrap(true);
  // Without autoFillBackground the label would not paint the palette's Window colour, and the note
  // would be transparent.
  lClosePending->setAutoFillBackground(true);
  lClosePending->setFrameStyle(QFrame::Panel | QFrame::Raised);
  QPalette note = lClosePending->palette();
  note.setColor(QPalette::Window, QColor(255, 255, 225));  // the colour of a tool tip
  note.setColor(QPalette::WindowText, Qt::black);
  lClosePending->setPalette(note);
  lClosePending->setVisible(false);
}

void TMainForm::BuildGroupsPage() {
  QWidget* page = tshGroups;
  Container(page, kPageSize);
  // A 30-pixel bar. The tree below fills y = 30 to 443, and the hint fills 443 to 477.
  pGroupsBar = Place(MakePanel(page, "pGroupsBar"), LayoutRule::TopStrip(), QRect(0, 0, 676, 30));
  Container(pGroupsBar, QSize(676, 30));
  struct Command {
    QPushButton** button;
    const char* name;
    const char* text;
    const char* tip;
    LayoutRule rule;
    QRect place;
  };
  // Three buttons stay at the left with 6-pixel gaps (0, 186, 302). The delete button follows the
  // right edge and ends at 526 + 150 = 676.
  const Command commands[] = {
      {&bMarkAllButBest, "bMarkAllButBest", velmora::texts::kMarkAllButBestButton,
       velmora::texts::kMarkAllButBestTip, LayoutRule::Fixed(), QRect(0, 2, 180, 25)},
      {&bClearMarks, "bClearMarks", velmora::texts::kClearMarksButton,
       velmora::texts::kClearMarksTip, LayoutRule::Fixed(), QRect(186, 2, 110, 25)},
      {&bInvertMarks, "bInvertMarks", velmora::texts::kInvertMarksButton,
       velmora::texts::kInvertMarksTip, LayoutRule::Fixed(), QRect(302, 2, 120, 25)},
      {&bDeleteMarked, "bDeleteMarked", velmora::texts::kDeleteMarkedButton,
       velmora::texts::kDeleteMarkedTip, LayoutRule::Right(), QRect(526, 2, 150, 25)},
  };
  for (const Command& c : commands) {
    *c.button =
        Place(Make<QPushButton>(pGroupsBar, c.name, QString::fromUtf8(c.text)), c.rule, c.place);
    (*c.button)->setEnabled(false);
    (*c.button)->setFocusPolicy(Qt::TabFocus);
    Explain(*c.button, c.tip);
  }
  // The only command with a glyph, at the same 7 × 7 size MakeBitButton uses.
  bDeleteMarked->setIcon(QIcon(velmora::ui::ButtonGlyph(Glyph::Delete)));
  bDeleteMarked->setIconSize(QSize(7, 7));
  lGroupsInfo =
      Place(Make<QLabel>(page, "lGroupsInfo", QString::fromUtf8(velmora::texts::kGroupsHint)),
            LayoutRule::BottomStrip(), QRect(0, 443, 676, 34));
  lGroupsInfo->setTextFormat(Qt::PlainText);
  lGroupsInfo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  tvGroups = Place(Make<QTreeView>(page, "tvGroups"), LayoutRule::Fills(), QRect(0, 30, 676, 413));
  tvGroups->setRootIsDecorated(false);
  tvGroups->setUniformRowHeights(true);  // no row is measured: 20,000 rows scroll at once
  tvGroups->setSelectionBehavior(QAbstractItemView::SelectRows);
  tvGroups->setSelectionMode(QAbstractItemView::SingleSelection);
  tvGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Copies mostly differ in their file names ("… (копия).jpg", "copy_…"): a path
  // that does not fit loses its start, so the name itself stays in view.
  tvGroups->setTextElideMode(Qt::ElideLeft);
  tvGroups->setAllColumnsShowFocus(true);
  // The icon size equals the thumbnail side, so thumbnails are drawn at their own size.
  tvGroups->setIconSize(
      QSize(velmora::ui::ThumbnailLoader::kSide, velmora::ui::ThumbnailLoader::kSide));
  tvGroups->header()->setSectionsClickable(false);
  // The last column keeps its own width instead of taking up the tree's free width.
  tvGroups->header()->setStretchLastSection(false);
}

void TMainForm::BuildAboutPage() {
  QWidget* page = tshAbout;
  Container(page, kPageSize);
  pAbout = Place(MakePanel(page, "pAbout"), LayoutRule::Fills(), QRect(0, 0, 676, 479));
  pAbout->setAutoFillBackground(true);
  QPalette palette = pAbout->palette();
  // A grey panel under the picture, filled because autoFillBackground is set.
  palette.setColor(QPalette::Window, QColor(198, 195, 198));
  pAbout->setPalette(palette);
  Container(pAbout, QSize(676, 479));
  iAbout = Place(Make<ImageView>(pAbout, "iAbout", ImageView::Mode::AutoSize), LayoutRule::Fixed(),
                 QRect(0, 0, 400, 300));
  iAbout->SetPicture(velmora::ui::AboutPicture());
  stWWW =
      Place(MakeStaticText(pAbout, "stWWW", QString::fromUtf8(velmora::texts::kProgramPageLink)),
            LayoutRule::Fixed(), QRect(24, 264, 139, 17));
  stWWW->setAutoFillBackground(true);
  QPalette link = stWWW->palette();
  link.setColor(QPalette::Window, QColor(192, 192, 192));
  link.setColor(QPalette::WindowText, QColor(0, 0, 128));
  stWWW->setPalette(link);
  // The pointing hand marks it as clickable; ConnectHandlers sends its clicked signal to
  // stWWWClick.
  stWWW->setCursor(Qt::PointingHandCursor);
  stWWW->raise();
}

void TMainForm::BuildBusyPanel() {
  // A child of the window, not of a page, so it floats over whichever tab is current. It is fixed
  // at y = 392 to 489, inside the 505-pixel client area.
  pWait = Place(Make<velmora::ui::BevelPanel>(this, "pWait"), LayoutRule::Fixed(),
                QRect(16, 392, 329, 97));
  pWait->setAutoFillBackground(true);
  Container(pWait, QSize(329, 97));
  lProcess = Place(Make<QLabel>(pWait, "lProcess", QString()), LayoutRule::Fixed(),
                   QRect(16, 16, 297, 25));
  lProcess->setAlignment(Qt::AlignCenter);
  lProcess->setTextFormat(Qt::PlainText);
  SetBold(lProcess);
  pbProcess =
      Place(Make<QProgressBar>(pWait, "pbProcess"), LayoutRule::Fixed(), QRect(16, 64, 217, 17));
  pbProcess->setRange(0, 100);
  pbProcess->setValue(0);
  pbProcess->setTextVisible(false);
  lProc =
      Place(Make<QLabel>(pWait, "lProc", QString()), LayoutRule::Fixed(), QRect(240, 64, 49, 17));
  lCount =
      Place(Make<QLabel>(pWait, "lCount", QString()), LayoutRule::Fixed(), QRect(16, 43, 297, 17));
  lCount->setAlignment(Qt::AlignCenter);
  lCount->setTextFormat(Qt::PlainText);
  lProc->setAlignment(Qt::AlignCenter);
  lProc->setTextFormat(Qt::PlainText);
  sbBreak = Place(Make<QToolButton>(pWait, "sbBreak"), LayoutRule::Fixed(), QRect(296, 64, 23, 22));
  sbBreak->setAutoRaise(true);
  sbBreak->setToolTip(QString::fromUtf8(velmora::texts::kStopTip));
  sbBreak->setIcon(QIcon(velmora::ui::ButtonGlyph(Glyph::Stop)));
  sbBreak->setIconSize(QSize(7, 7));
  // Hidden at start. raise puts it above pcMain, so it covers the page when shown.
  pWait->setVisible(false);
  pWait->raise();
}

void TMainForm::ConnectHandlers() {
  // allow starts true, so a tab change goes ahead unless pcMainChanging sets it to false.
  pcMain->SetUserChangeHook([this] {
    bool allow = true;
    Guard([&] { pcMainChanging(pcMain, allow); });
    return allow;
  });
  OnClick(bNext, &TMainForm::bNextClick);
  OnClick(bExit, &TMainForm::bExitClick);
  OnClick(bAdd, &TMainForm::bAddClick, true);
  OnClick(bDel, &TMainForm::bDelClick);
  OnClick(bErase, &TMainForm::bEraseClick);
  OnClick(bGo, &TMainForm::bGoClick, true);
  OnClick(bGroups, &TMainForm::bGroupsClick, true);
  OnClick(review_->bSwap, &TMainForm::bSwapClick);
  OnClick(review_->bDel2, &TMainForm::sbDel1Click);
  OnClick(review_->bKeep, &TMainForm::bKeepClick);
  OnClick(review_->bOk, &TMainForm::sbOkClick);
  OnClick(sbBreak, &TMainForm::sbBreakClick);
  for (QToolButton* b : {sbCh1, sbCh2, sbCh3}) OnClick(b, &TMainForm::sbCh1Click);
  // All three bars share one handler. Each bar carries its row's tag (1 to 3), the same as its
  // edit box.
  for (QScrollBar* s : {sbPixCount, sbPixFreq, sbCorrel}) OnChange(s, &TMainForm::sbPixCountChange);
  connect(stWWW, &StaticText::clicked, this, [this] { Guard([&] { stWWWClick(stWWW); }); });
  // Key and focus events of the edit boxes go to the form's eventFilter.
  for (QLineEdit* ed : {edPixCount, edPixFreq, edCorrel}) ed->installEventFilter(this);

  // The preview follows the rows that join the selection (a row leaving it
  // changes nothing). Of several at once it shows the last whose file is
  // there, as selecting them one after another would end; it neither
  // decodes nor looks at the rows before that one, so Ctrl+A over a whole
  // library is instant. The selection's ranges are read as ranges: a
  // select-all is one range, not a million indexes.
  connect(lvImages->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection&) {
            // Spans are sorted by first row, and the walk goes from the last span backwards,
            // bottom row first. For example, rows 2 to 4 and 10 to 12 are tried as 12, 11, 10,
            // then 4, 3, 2.
            std::vector<std::pair<int, int>> spans;  // first and last row
            for (const QItemSelectionRange& range : selected) {
              spans.emplace_back(range.top(), range.bottom());
            }
            std::sort(spans.begin(), spans.end());
            bool shown = false;
            for (auto span = spans.rbegin(); span != spans.rend() && !shown; ++span) {
              for (int row = span->second; row >= span->first && !shown; --row) {
                // A picture that fails to load ends the search with its report.
                shown = true;
                // The search stops at the first row for which lvImagesSelectItem returns true, so
                // rows above it are never visited.
                Guard([&] { shown = lvImagesSelectItem(lvImages, row, true); });
              }
            }
          });
  // Events on the list's viewport, not the table itself, go through the form's eventFilter.
  lvImages->viewport()->installEventFilter(this);
  ConnectRunPage();
  ConnectGroupsPage();
}
