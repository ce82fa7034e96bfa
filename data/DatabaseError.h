#pragma once
// The errors of the database layer: one family, so that a caller can catch all of it at once.
#include <chrono>
#include <stdexcept>
#include <string>

// Every error of this layer belongs to this family.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure reported by the client library: its message lines joined by line breaks,
// a final full stop removed. The client's codes come with it.
class EIBInterBaseError : public EDatabaseError {
 public:
  EIBInterBaseError(const std::string& message, long sqlCode, long ibErrorCode)
      : EDatabaseError(message), sqlCode_(sqlCode), ibErrorCode_(ibErrorCode) {}
  long SQLCode() const { return sqlCode_; }
  long IBErrorCode() const { return ibErrorCode_; }

 private:
  long sqlCode_;
  long ibErrorCode_;
};

// A call that got no answer within its connection's bound (TIBDatabase::SetServerWait): the
// wait was ended by closing the connection under it, so the connection is lost too (the code is
// the client's network error). It names the database as the connection was given it.
class EIBServerNoAnswer : public EIBInterBaseError {
 public:
  EIBServerNoAnswer(const std::string& message, long ibErrorCode, std::string databaseName,
                    std::chrono::milliseconds wait)
      : EIBInterBaseError(message, -902, ibErrorCode), databaseName_(std::move(databaseName)), wait_(wait) {}
  const std::string& DatabaseName() const { return databaseName_; }
  std::chrono::milliseconds Wait() const { return wait_; }

 private:
  std::string databaseName_;
  std::chrono::milliseconds wait_;
};

// An error of the layer itself, raised before anything reaches the server or in place of
// what the server said; its text is one of ibx_text (IBXText.h).
class EIBClientError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};
