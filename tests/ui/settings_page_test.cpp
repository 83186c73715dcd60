// The settings page: key filters, Enter handling, presets and the coupling of
// scroll bars and edit boxes.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "tests/ui/form_fixture.h"

namespace velmora::test {
namespace {

using SettingsPageTest = FormTest;

// Any number other than 1 or 2 selects the sensitivity box, as 3 does in the tables below.
QLineEdit* Edit(TMainForm& f, int which) {
  return which == 1 ? f.edPixCount : which == 2 ? f.edPixFreq : f.edCorrel;
}
QScrollBar* Bar(TMainForm& f, int which) {
  return which == 1 ? f.sbPixCount : which == 2 ? f.sbPixFreq : f.sbCorrel;
}

TEST_F(SettingsPageTest, KeyFiltersPassOnlyDigitsBackspaceAndTheSensitivityComma) {
  struct Row {
    int box;
    char typed;
    bool passes;
  };
  // Each row types one key into a box holding "1": only digits pass every box, and the comma
  // passes only box 3.
  const Row rows[] = {
      {1, '7', true},  {1, 'a', false}, {1, '.', false}, {1, '-', false}, {1, ',', false},
      {2, '0', true},  {2, 'Z', false}, {2, ' ', false}, {3, '5', true},  {3, ',', true},
      {3, '.', false}, {3, '-', false}, {3, 'e', false},
  };
  for (const Row& row : rows) {
    QLineEdit* edit = Edit(*form, row.box);
    // The caret goes to the end so that a key that passes is appended: '7' turns "1" into "17".
    edit->setText(QStringLiteral("1"));
    edit->end(false);
    QTest::keyClick(edit, row.typed);
    const QString expected =
        row.passes ? QStringLiteral("1") + QLatin1Char(row.typed) : QStringLiteral("1");
    EXPECT_EQ(edit->text(), expected) << "box " << row.box << " key '" << row.typed << "'";
  }
  // Cyrillic letters and control characters typed with Ctrl are discarded too.
  form->edPixFreq->setText(QStringLiteral("10"));
  form->edPixFreq->end(false);
  // Key code 0 with only text: the filter must refuse by the typed text, not by a key code.
  QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ж"));
  QApplication::sendEvent(form->edPixFreq, &cyrillic);
  QTest::keyClick(form->edPixFreq, Qt::Key_U, Qt::ControlModifier);
  EXPECT_EQ(form->edPixFreq->text(), QStringLiteral("10"));
  // Backspace must still edit: "10" becomes "1".
  QTest::keyClick(form->edPixFreq, Qt::Key_Backspace);
  EXPECT_EQ(form->edPixFreq->text(), QStringLiteral("1"));
  // Left moves the caret before "1", so the '2' lands in front and gives "21".
  QTest::keyClick(form->edPixFreq, Qt::Key_Left);  // keys that type nothing still work
  QTest::keyClick(form->edPixFreq, '2');
  EXPECT_EQ(form->edPixFreq->text(), QStringLiteral("21"));

  // Delete and Tab edit or leave the box even where the platform gives them
  // a character, as X11 does.
  form->show();
  // Focus and Tab only work in a shown window whose pages holding the box are current.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  form->pcMain->setCurrentWidget(form->tshProcess);
  form->pcProcessMode->setCurrentWidget(form->tshPExpert);
  form->edPixFreq->setFocus();
  // With the caret at the start, Delete removes the '2' of "21", even though its event carries the
  // text 0x7F.
  form->edPixFreq->home(false);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
  QApplication::sendEvent(form->edPixFreq, &del);
  EXPECT_EQ(form->edPixFreq->text(), QStringLiteral("1"));
  ASSERT_EQ(QApplication::focusWidget(), form->edPixFreq);
  QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
  QApplication::sendEvent(form->edPixFreq, &tab);
  // Tab must move focus on, not be refused as a typed character.
  EXPECT_NE(QApplication::focusWidget(), form->edPixFreq);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SettingsPageTest, EnterAppliesTypedValuesOrPutsTheCurrentValueBack) {
  struct Row {
    int box;
    const char* typed;
    int position;      // of the box's scroll bar afterwards
    const char* text;  // of the box afterwards
    const char* error;
  };
  // Start: 500 / 50 / 990 (the first preset).
  const Row rows[] = {
      {1, "120", 120, "120", nullptr},
      {1, "0", 500, "500", nullptr},
      {1, "501", 500, "500", nullptr},
      {1, "0500", 500, "0500", nullptr},  // the value already holds: the text stays as typed
      {2, "360", 360, "360", nullptr},
      {2, "361", 50, "50", nullptr},
      {3, "0,5", 500, "0,5", nullptr},
      {3, "2", 990, "0,99", nullptr},
      {3, "1", 1000, "1", nullptr},
      {3, "0", 990, "0,99", nullptr},
      {3, "1,5", 990, "0,99", nullptr},
      {3, "0,0001", 1, "0,001", nullptr},
      {1, "", 500, "", "'' is not a valid integer value."},
      {3, "", 990, "", "'' is not a valid floating point value."},
      {3, ",", 990, ",", "',' is not a valid floating point value."},
  };
  for (const Row& row : rows) {
    // A new form for each row, in a locale whose decimal separator is the comma, so every row
    // starts from 500 / 50 / 990.
    MakeForm(QLocale(QLocale::Russian, QLocale::Russia));
    QLineEdit* edit = Edit(*form, row.box);
    edit->clear();
    QTest::keyClicks(edit, QString::fromUtf8(row.typed));
    // Counted just before Enter, so only what Enter causes is measured.
    const int paintsBefore = form->FormPaintCount();
    QTest::keyClick(edit, Qt::Key_Return);
    const std::string where =
        std::string("box ") + std::to_string(row.box) + " typed '" + row.typed + "'";
    EXPECT_EQ(Bar(*form, row.box)->value(), row.position) << where;
    EXPECT_EQ(edit->text(), QString::fromUtf8(row.text)) << where;
    // Empty or lone-comma input reports exactly one message and leaves both the bar and the text
    // alone.
    if (row.error) {
      ASSERT_EQ(errors.size(), 1) << where;
      EXPECT_EQ(errors[0], QString::fromUtf8(row.error)) << where;
    } else {
      EXPECT_TRUE(errors.isEmpty()) << where;
    }
    // A changed setting repaints the window (and the preview) exactly once.
    const bool changed = row.position != (row.box == 1 ? 500 : row.box == 2 ? 50 : 990);
    EXPECT_EQ(form->FormPaintCount() - paintsBefore, changed ? 1 : 0) << where;
  }
}

TEST_F(SettingsPageTest, PastedTextThatIsNoNumberIsReportedAndChangesNothing) {
  // Set directly, as a paste would, past the key filter: the letter O after 1.
  form->edPixFreq->setText(QStringLiteral("1O"));
  // The keypad Enter applies input just as Return does.
  QTest::keyClick(form->edPixFreq, Qt::Key_Enter);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], QStringLiteral("'1O' is not a valid integer value."));
  EXPECT_EQ(form->sbPixFreq->value(), 50);
  EXPECT_EQ(form->edPixFreq->text(), QStringLiteral("1O"));
}

TEST_F(SettingsPageTest, PeriodLocaleShowsAndTakesThePeriodSeparator) {
  MakeForm(QLocale(QLocale::English, QLocale::UnitedStates));
  // The initial 990 is shown with the locale's period.
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("0.99"));
  // What the box shows can be typed back: the locale's period, and the comma.
  form->edCorrel->clear();
  QTest::keyClicks(form->edCorrel, QStringLiteral("0.25"));
  QTest::keyClick(form->edCorrel, Qt::Key_Return);
  EXPECT_EQ(form->sbCorrel->value(), 250);
  form->edCorrel->clear();
  // The comma is still taken, and the box is rewritten with the period: "0.5".
  QTest::keyClicks(form->edCorrel, QStringLiteral("0,5"));
  QTest::keyClick(form->edCorrel, Qt::Key_Return);
  EXPECT_EQ(form->sbCorrel->value(), 500);
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("0.5"));
  form->ProgressValues.ProgressFraction = 2.0 / 3.0;
  form->StatusRepaint();
  // The progress label also uses the period, padded with leading spaces to nine characters.
  EXPECT_EQ(form->lProc->text(), QStringLiteral("   66.67%"));
}

TEST_F(SettingsPageTest, ScrollBarEndsShowTheirSensitivityTexts) {
  // The bar's ends show their texts without any Enter: 1000 shows "1" and 1 shows "0,001".
  form->sbCorrel->setValue(1000);
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("1"));
  form->sbCorrel->setValue(1);
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("0,001"));
  form->sbPixFreq->setValue(1);
  EXPECT_EQ(form->edPixFreq->text(), QStringLiteral("1"));
}

TEST_F(SettingsPageTest, PresetsApplyOnEveryPressAndStayExclusive) {
  int paints = form->FormPaintCount();
  form->sbCh3->click();
  EXPECT_EQ(form->sbPixCount->value(), 170);
  EXPECT_EQ(form->sbPixFreq->value(), 17);
  EXPECT_EQ(form->sbCorrel->value(), 820);
  EXPECT_EQ(form->edPixCount->text(), QStringLiteral("170"));
  EXPECT_EQ(form->edPixFreq->text(), QStringLiteral("17"));
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("0,82"));
  EXPECT_TRUE(form->sbCh3->isChecked());
  EXPECT_FALSE(form->sbCh1->isChecked());
  // All three settings change, one repaint each.
  EXPECT_EQ(form->FormPaintCount() - paints, 3);

  // Pressed again with its values in force: stays pressed, changes and repaints nothing.
  paints = form->FormPaintCount();
  form->sbCh3->click();
  EXPECT_TRUE(form->sbCh3->isChecked());
  EXPECT_EQ(form->FormPaintCount(), paints);

  // An expert change keeps the button pressed; pressing it again restores the preset.
  form->sbPixCount->setValue(99);
  EXPECT_TRUE(form->sbCh3->isChecked());
  paints = form->FormPaintCount();
  form->sbCh3->click();
  EXPECT_EQ(form->sbPixCount->value(), 170);
  // Only the pixel count differs from the preset, so there is one repaint.
  EXPECT_EQ(form->FormPaintCount() - paints, 1);

  // Preset 2 over N = 300 changes only the other two.
  form->sbPixCount->setValue(300);
  paints = form->FormPaintCount();
  form->sbCh2->click();
  // Preset 2's pixel count is already 300, so only frequency and sensitivity change, with two
  // repaints.
  EXPECT_EQ(form->FormPaintCount() - paints, 2);
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("0,9"));
}

}  // namespace
}  // namespace velmora::test
