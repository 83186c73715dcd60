#pragma once
// A fresh main window per test under a comma locale, with the desktop seams
// (error box, opening addresses) recording instead of showing.

#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "ui/main_form.h"

namespace velmora::test {

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeForm(QLocale(QLocale::Russian, QLocale::Russia)); }
  void TearDown() override {
    form.reset();
    QLocale::setDefault(QLocale::c());
  }

  void MakeForm(const QLocale& locale) {
    form.reset();
    errors.clear();
    opened.clear();
    QLocale::setDefault(locale);
    form = std::make_unique<TMainForm>();
    form->showError = [this](const QString& text) { errors << text; };
    form->openUrl = [this](const QUrl& url) { opened << url; };
  }

  std::unique_ptr<TMainForm> form;
  QStringList errors;
  QList<QUrl> opened;
};

}  // namespace velmora::test
