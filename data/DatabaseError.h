#pragma once
// The errors of the database layer: one family, so that a caller can catch all of it at once.
#include <chrono>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

// Every error of this layer belongs to this family.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure reported by the client library: its message lines joined by line breaks,
// a final full stop removed. The client's codes come with it.
class EIBInterBaseError : public EDatabaseError {
 public:
  EIBInterBaseError(const std::string& message, long sqlCode, long ibErrorCode, std::vector<long> codes = {},
                    std::vector<std::string> texts = {})
      : EDatabaseError(message), sqlCode_(sqlCode), ibErrorCode_(ibErrorCode), codes_(std::move(codes)),
        texts_(std::move(texts)) {}
  // The same codes and arguments with another text (one that says more).
  EIBInterBaseError(const std::string& message, const EIBInterBaseError& from)
      : EIBInterBaseError(message, from.sqlCode_, from.ibErrorCode_, from.codes_, from.texts_) {}
  long SQLCode() const { return sqlCode_; }
  long IBErrorCode() const { return ibErrorCode_; }
  // Every error code of the client's status vector, the first being IBErrorCode, and its text
  // arguments (file and table names) in order; empty when the error was made without them.
  const std::vector<long>& Codes() const { return codes_; }
  const std::vector<std::string>& TextArguments() const { return texts_; }
  bool Has(long code) const {
    for (const long c : codes_)
      if (c == code) return true;
    return code == ibErrorCode_;
  }

 private:
  long sqlCode_;
  long ibErrorCode_;
  std::vector<long> codes_;
  std::vector<std::string> texts_;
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
