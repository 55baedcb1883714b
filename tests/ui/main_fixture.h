#pragma once
// A live main window for the GUI tests, with error reports recorded instead
// of shown in a modal box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <memory>

#include "TestApplication.h"
#include "app/ui/ErrorReport.h"
#include "app/ui/Main.h"

namespace lumaro::test {

class TMainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    EnsureTestApplication();
  }

  void SetUp() override {
    Reports.clear();
    SetErrorReportHook([this](const QString& text) { Reports << text; });
    Window = std::make_unique<Twnd_lm_Main>();
  }

  void TearDown() override {
    Window.reset();
    SetErrorReportHook({});
  }

  // Shows the window and lets the layout settle.
  void ShowWindow() {
    Window->show();
    QApplication::processEvents();
  }

  QStringList Reports;
  std::unique_ptr<Twnd_lm_Main> Window;
};

}  // namespace lumaro::test
