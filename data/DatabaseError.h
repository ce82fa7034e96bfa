#pragma once
// The errors of the database layer: one family, so that a caller can catch all of it at once.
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

// An error of the layer itself, raised before anything reaches the server or in place of
// what the server said; its text is one of ibx_text (IBXText.h).
class EIBClientError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};
