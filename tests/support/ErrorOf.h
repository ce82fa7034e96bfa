#pragma once
// What a test asks of an action that should fail:
//
//   EXPECT_EQ(lpu_test::ErrorOf([&] { sql.Next(); }), ibx_text::SQLClosed);
//   const EIBInterBaseError error = lpu_test::ClientErrorOf([&] { database.Open(); });
//   EXPECT_EQ(error.IBErrorCode(), 335544472);
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "DatabaseError.h"

namespace lpu_test {

// The text of the `Error` that `action` raises, or "(no error)" when it raises none. An
// error of another type goes on to the test, which fails on it.
template <typename Error = EDatabaseError, typename Action>
std::string ErrorOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const Error& error) {
    return error.what();
  }
  return "(no error)";
}

// The client's error that `action` raises, for its codes; a test failure when it raises none.
template <typename Action>
EIBInterBaseError ClientErrorOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const EIBInterBaseError& error) {
    return error;
  }
  ADD_FAILURE() << "no client error";
  return EIBInterBaseError("", 0, 0);
}

}  // namespace lpu_test
