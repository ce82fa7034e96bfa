#pragma once
// The application object of a Qt test binary, registered once per binary:
//
//   auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new lpu_test::QtApplication("my_test"));
//
// It lives from before the first test to after the last. Left to the exit handlers instead
// (a function-static object), it outlives parts of Qt that it still uses and crashes at exit.
// Header-only: the support library itself does not link Qt.
#include <gtest/gtest.h>

#include <QApplication>

#include <array>
#include <memory>
#include <string>

namespace lpu_test {

class QtApplication : public ::testing::Environment {
 public:
  explicit QtApplication(std::string name) : name_(std::move(name)) {}
  void SetUp() override {
    argv_ = {name_.data(), nullptr};
    app_ = std::make_unique<QApplication>(argc_, argv_.data());
  }
  void TearDown() override { app_.reset(); }

 private:
  std::string name_;
  // QApplication keeps references to these for its whole life.
  int argc_ = 1;
  std::array<char*, 2> argv_{};
  std::unique_ptr<QApplication> app_;
};

}  // namespace lpu_test
