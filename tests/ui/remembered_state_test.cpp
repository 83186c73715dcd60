// What the window keeps between launches: a fresh profile starts as it
// always has, a kept one comes back as it was left, and a damaged file is
// ignored and then written anew.

#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QToolButton>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/ui/form_fixture.h"
#include "ui/remembered_state.h"

namespace velmora::test {
namespace {

class RememberedStateTest : public FormTest {
 protected:
  // What a launch shows of what can be kept.
  struct Start {
    QRect geometry;
    bool fit;
    int preset, points, directions, sensitivity;
    bool operator==(const Start&) const = default;
  };
  Start Now() const {
    return {form->geometry(),          form->review().FitPictures,        form->presetGroup->checkedId(),
            form->sbPixCount->value(), form->sbPixFreq->value(), form->sbCorrel->value()};
  }
  // A new launch that remembers through `file`.
  void Launch() {
    MakeForm(QLocale(QLocale::Russian, QLocale::Russia));
    form->Remember(ui::RememberedState(file));
  }

  TempDir dir;
  const QString file = QString::fromStdString((dir / "config" / "velmora.conf").native());
};

TEST_F(RememberedStateTest, AFreshProfileStartsAsAlwaysAndALaunchFindsWhatTheLastLeft) {
  const Start plain = Now();  // a window that keeps nothing
  EXPECT_EQ(plain.preset, 1);
  EXPECT_EQ(plain.points, 500);
  EXPECT_FALSE(plain.fit);

  Launch();
  EXPECT_EQ(Now(), plain) << "no file yet";
  form->show();
  form->sbCh3->click();
  form->sbPixCount->setValue(120);  // an expert change keeps the preset pressed
  form->review().FitPictures = true;
  form->setGeometry(QRect(40, 30, 900, 700));
  const Start left = Now();
  EXPECT_TRUE(form->close());
  ASSERT_TRUE(QFile::exists(file));

  Launch();
  EXPECT_EQ(Now(), left);
  EXPECT_EQ(form->edPixCount->text(), QStringLiteral("120"));
  EXPECT_EQ(form->edCorrel->text(), QStringLiteral("0,82"));
}

TEST_F(RememberedStateTest, ADamagedFileIsIgnoredAndWrittenAnew) {
  const Start plain = Now();
  const struct {
    const char* name;
    QByteArray contents;
  } rows[] = {
      {"bytes of something else", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR[[[", 20)},
      {"a section never closed", "[window\nfit=true\ngeometry=@ByteArray(xyz)\n"},
      {"values of the wrong kind",
       "[window]\nfit=yes\ngeometry=@ByteArray(not a geometry)\n[settings]\npreset=2\n"
       "points=abc\ndirections=30\nsensitivity=900\n"},
      {"values out of range", "[settings]\npreset=4\npoints=501\ndirections=0\nsensitivity=1001\n"},
      {"settings in part", "[settings]\npreset=3\npoints=170\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::create_directories(dir / "config");
    QFile damaged(file);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(row.contents);
    damaged.close();
    Launch();
    EXPECT_EQ(Now(), plain);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    form->sbCh2->click();
    EXPECT_TRUE(form->close());
    const QSettings written(file, QSettings::IniFormat);
    EXPECT_EQ(written.status(), QSettings::NoError);
    EXPECT_EQ(written.value(QStringLiteral("settings/preset")).toInt(), 2);
    EXPECT_EQ(written.allKeys().size(), 6) << "nothing of the damage is kept";
  }
}

}  // namespace
}  // namespace velmora::test
