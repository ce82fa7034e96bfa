// Prepared statements, cursors, values as text and statement parameters.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "DateText.h"
#include "IBXGate.h"
#include "StatementCounters.h"

using ibx_internal::Gate;
using ibx_internal::OptionalRegistration;

namespace {

thread_local StatementCounts statementCounts;

// Days between 17.11.1858 (the client's day 0) and 30.12.1899 (day 0 of TDate).
constexpr int kClientDayOffset = 15018;
// ISC_TIME counts ten-thousandths of a second, so 36,610,000 units are 3661 seconds, or 01:01:01.
constexpr ISC_TIME kTimeUnitsPerSecond = 10000;

// Works on single bytes of code page 1251, without the C locale: 0xE0..0xFF move down by 32 to
// 0xC0..0xDF, and bytes outside the handled ranges come back unchanged.
char UpperCp1251(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 'a' && byte <= 'z') return static_cast<char>(byte - 32);
  if (byte >= 0xE0) return static_cast<char>(byte - 32);  // а..я
  if (byte == 0xB8) return static_cast<char>(0xA8);        // ё
  return c;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The result is a view into the caller's characters, so it must not outlive them. Text of blanks
// only becomes an empty view.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The length test keeps a single quote mark from counting as both the opening and the closing one.
bool IsQuoted(std::string_view name) { return name.size() >= 2 && name.front() == '"' && name.back() == '"'; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperCp1251(c);
  return upper;
}

// A column or parameter name as the look-up compares it: unquoted names in capitals,
// quoted ones exactly, without the marks.
struct LookupKey {
  std::string text;
  bool exact = false;
};

// Blanks around the name go first, so ' id ' gives the key ID, while '"id"' gives id with exact
// set and keeps its small letters.
LookupKey KeyOf(std::string_view requested) {
  const std::string_view name = Trimmed(requested);
  if (IsQuoted(name)) return {std::string(name.substr(1, name.size() - 2)), true};
  return {Upper(name), false};
}

// An unquoted request is held against the capitals of the column name, so it also finds a column
// whose own name has small letters; a quoted request must match letter for letter.
bool Matches(const LookupKey& key, const std::string& name, const std::string& upperName) {
  return key.exact ? key.text == name : key.text == upperName;
}

// Together with TransparentEqual this lets fieldCache be searched with a string_view, without
// building a std::string for each look-up. Stored keys are hashed as views too, so equal
// characters give equal hashes.
struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
struct TransparentEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// The statement text with ':NAME' markers turned into '?', and the name of every marker in
// order (empty for '?'). Literals, quoted names and comments are left alone.
std::string TranslateMarkers(std::string_view text, std::vector<std::string>& names) {
  // For example, 'A = :X AND B = ?' becomes 'A = ? AND B = ?' with the names X and an empty one.
  // The n-th name belongs to the n-th '?', which is how BindParams pairs them.
  std::string out;
  out.reserve(text.size());
  auto isNameChar = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as name characters, so names in national letters stay in one piece.
    // The cast to unsigned char is needed because isalnum is undefined for negative values.
    return std::isalnum(b) || c == '_' || c == '$' || b >= 0x80;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A doubled quote needs no special case: 'it''s' is read as two literals standing side by
      // side, and both are copied unchanged.
      const std::size_t end = text.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 1;
      out.append(text.substr(i, stop - i));
      i = stop;
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      const std::size_t end = text.find('\n', i);
      // The line break is not part of the comment; the next pass copies it as an ordinary
      // character, so the comment still ends where it did.
      const std::size_t stop = end == std::string_view::npos ? text.size() : end;
      out.append(text.substr(i, stop - i));
      i = stop;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
      out.append(text.substr(i, stop - i));
      i = stop;
    } else if (c == '?') {
      // A plain '?' needs its empty entry, otherwise the names after it would shift to the wrong
      // parameters.
      names.emplace_back();
      out += '?';
      ++i;
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == '"') {
      const std::size_t end = text.find('"', i + 2);
      // With no closing quote this is not a marker; the rest of the text goes to the server as it
      // stands.
      if (end == std::string_view::npos) {
        out.append(text.substr(i));
        break;
      }
      names.emplace_back(text.substr(i + 1, end - i));  // keeps the quotes: compared exactly
      out += '?';
      i = end + 1;
    } else if (c == ':' && i + 1 < text.size() && isNameChar(text[i + 1])) {
      std::size_t end = i + 1;
      while (end < text.size() && isNameChar(text[end])) ++end;
      names.emplace_back(text.substr(i + 1, end - i - 1));
      out += '?';
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Room for an XSQLDA of n variables.
class SqlDescriptor {
 public:
  // There is room for at least one variable from the start, so Get() points at a complete header
  // even before the first Prepare.
  SqlDescriptor() { Resize(1); }
  // Wipes the whole descriptor. Addresses stored in its variables, and references to them, are
  // gone afterwards, so columns and parameters may be bound only after the last Resize. sqln is
  // the room offered; sqld, zero here, is the count the server reports.
  void Resize(int count) {
    count = std::max(count, 1);
    storage_.assign(XSQLDA_LENGTH(count), std::byte{0});
    Get()->version = SQLDA_VERSION1;
    Get()->sqln = static_cast<ISC_SHORT>(count);
  }
  XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(storage_.data()); }
  const XSQLDA* Get() const { return reinterpret_cast<const XSQLDA*>(storage_.data()); }

 private:
  std::vector<std::byte> storage_;
};

void AppendUnsigned(std::string& out, unsigned long long value) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error code
  // need not be looked at.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// An exact decimal of a scaled integer: at most four decimals, trailing zeros and a needless
// separator dropped.
std::string ScaledIntegerText(long long value, int scale) {
  std::string text;
  const bool negative = value < 0;
  // The sign is removed in unsigned arithmetic because the smallest long long has no positive
  // counterpart; negating it as a signed value would overflow.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // A positive scale means trailing zeros were left out: value 5 with scale 2 is 500. Results of
  // 1e18 and above are written as floating-point numbers instead, since the multiplication could
  // overflow.
  if (scale > 0) {
    const double scaled = static_cast<double>(value) * std::pow(10.0, scale);
    if (std::fabs(scaled) < 1e18) {
      magnitude *= static_cast<unsigned long long>(std::llround(std::pow(10.0, scale)));
    } else {
      return GeneralNumberText(scaled);
    }
    scale = 0;
  }
  // More than four decimals go through double and the general number format, so such values are
  // not guaranteed to keep every digit.
  if (scale < -4) {
    double divisor = 1;
    for (int i = 0; i < -scale; ++i) divisor *= 10;
    return GeneralNumberText(static_cast<double>(value) / divisor);
  }
  // With value -1250 and scale -3 the divisor is 1000, the whole part 1 and the fraction 250. The
  // loop below cuts that to 25 with two digits, giving -1, the separator and 25.
  unsigned long long divisor = 1;
  for (int i = 0; i < -scale; ++i) divisor *= 10;
  unsigned long long fraction = magnitude % divisor;
  const unsigned long long whole = magnitude / divisor;
  if (negative && magnitude != 0) text += '-';
  AppendUnsigned(text, whole);
  if (fraction != 0) {
    int digits = -scale;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    text += Workstation().decimalSeparator;
    std::string fractionText;
    AppendUnsigned(fractionText, fraction);
    // Puts back the zeros that the fraction lost as a number: 1005 with scale -3 leaves fraction 5
    // but three digits, so two zeros go in front and the decimals read 005.
    text.append(static_cast<std::size_t>(digits) - fractionText.size(), '0');
    text += fractionText;
  }
  return text;
}

template <typename T>
T Load(const char* data) {
  // Copying the bytes, rather than casting the pointer, works at any alignment and keeps to the
  // aliasing rules for data lying in a byte buffer.
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

std::string DateOnlyText(ISC_DATE date) {
  int year = 0, month = 0, day = 0;
  // A date that DecodeDate refuses gives empty text, not an error.
  if (!DecodeDate(static_cast<TDate>(date) - kClientDayOffset, year, month, day)) return {};
  return ShortDateText(year, month, day);
}

void SplitTime(ISC_TIME time, int& hour, int& minute, int& second) {
  // Fractions of a second are cut off, not rounded.
  const ISC_TIME seconds = time / kTimeUnitsPerSecond;
  hour = static_cast<int>(seconds / 3600);
  minute = static_cast<int>(seconds / 60 % 60);
  second = static_cast<int>(seconds % 60);
}

std::string TimeText(ISC_TIME time) {
  int hour = 0, minute = 0, second = 0;
  SplitTime(time, hour, minute, second);
  return LongTimeText(hour, minute, second);
}

std::string TimestampText(const ISC_TIMESTAMP& stamp) {
  std::string text = DateOnlyText(stamp.timestamp_date);
  int hour = 0, minute = 0, second = 0;
  SplitTime(stamp.timestamp_time, hour, minute, second);
  // A stamp at midnight shows its date alone. Since fractions were dropped above, one half a
  // second past midnight does too.
  if (hour != 0 || minute != 0 || second != 0) {
    text += ' ';
    text += LongTimeText(hour, minute, second);
  }
  return text;
}

// Each division cuts toward zero, so -1999 with scale -3 gives -1, not -2. A positive scale
// multiplies: 5 with scale 2 gives 500.
long long TruncatedScaled(long long value, int scale) {
  for (int i = 0; i < -scale; ++i) value /= 10;
  for (int i = 0; i < scale; ++i) value *= 10;
  return value;
}

// The errors after which there is no cursor left to close. Close() counts them as success, so
// closing after a commit or a broken connection does not raise a second error.
bool CursorAlreadyGone(long gdsCode) {
  return gdsCode == isc_bad_stmt_handle || gdsCode == isc_dsql_cursor_close_err || IsNetworkError(gdsCode);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct TIBSQL::Impl {
  // Holds no value of its own: it reads the owner's row buffer in place, so what it returns
  // changes with every fetch. References to a Column end when the statement is freed or prepared
  // again, because the owner then destroys its columns.
  class Column final : public TIBXSQLVAR {
   public:
    Column(const Impl& owner, std::size_t index, std::string name)
        : owner_(owner), index_(index), name_(std::move(name)), upperName_(Upper(name_)) {}
    const std::string& Name() const override { return name_; }
    const std::string& UpperName() const { return upperName_; }
    bool IsNull() const override {
      const XSQLVAR& var = Var();
      // The lowest bit of sqltype says that an indicator is supplied; only then may sqlind be
      // read, and -1 in it means null.
      return (var.sqltype & 1) && *var.sqlind == -1;
    }
    std::string AsString() const override;
    long long AsInt64() const override;
    std::optional<TDate> AsDay() const override;

   private:
    const XSQLVAR& Var() const { return owner_.output.Get()->sqlvar[index_]; }
    std::string BlobText(const ISC_QUAD& id) const;
    const Impl& owner_;
    std::size_t index_;
    std::string name_;
    std::string upperName_;
  };

  // Owns the memory its XSQLVAR points to: the text, the integer and the indicator. The descriptor
  // therefore stays valid for repeated executions until another value is set.
  class Param final : public TIBXSQLParam {
   public:
    Param(XSQLVAR& var, std::string name) : var_(var), name_(std::move(name)), key_(KeyOf(name_)) {
      var_.sqlind = &indicator_;
      // A parameter nobody sets is sent as null.
      SetNull();
    }
    // A copy would leave the descriptor pointing into the first object, so parameters live behind
    // unique_ptr and keep their address.
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;
    const std::string& Name() const override { return name_; }
    const LookupKey& Key() const { return key_; }
    void SetString(const std::string& value) override {
      text_ = value;
      // Sent as text; the server converts it to the marker's type. Described text keeps its
      // character set, anything else goes as plain bytes.
      const short describedType = static_cast<short>(var_.sqltype & ~1);
      const bool describedAsText = describedType == SQL_TEXT || describedType == SQL_VARYING;
      if (!describedAsText) var_.sqlsubtype = 0;
      // sqllen is a signed 16-bit field, so 32767 bytes is the longest value that can be
      // described.
      if (text_.size() > static_cast<std::size_t>(std::numeric_limits<ISC_SHORT>::max()))
        throw EIBClientError(ibx_text::ParameterValueTooLong);
      var_.sqltype = SQL_TEXT | 1;
      var_.sqlscale = 0;
      var_.sqllen = static_cast<ISC_SHORT>(text_.size());
      // The address is taken anew each time, because the assignment above may have moved the
      // string's characters.
      var_.sqldata = text_.data();
      indicator_ = 0;
    }
    void SetInt64(long long value) override {
      // Kept in a member because the descriptor stores only an address, which the library reads
      // later, at execution.
      integer_ = value;
      var_.sqltype = SQL_INT64 | 1;
      var_.sqlscale = 0;
      var_.sqlsubtype = 0;
      var_.sqllen = sizeof integer_;
      var_.sqldata = reinterpret_cast<ISC_SCHAR*>(&integer_);
      indicator_ = 0;
    }
    void SetNull() override {
      text_.clear();
      var_.sqltype = SQL_TEXT | 1;
      var_.sqllen = 0;
      var_.sqldata = text_.data();
      // With -1 here the server takes the value as null, whatever type and length the descriptor
      // names.
      indicator_ = -1;
    }

   private:
    XSQLVAR& var_;
    std::string name_;
    LookupKey key_;
    std::string text_;
    ISC_INT64 integer_ = 0;
    short indicator_ = -1;
  };

  // Every marker of one name, set together.
  class ParamGroup final : public TIBXSQLParam {
   public:
    // A group starts with one member and never loses any, so front() is always valid. The pointers
    // lead into Impl::params, so groups must be rebuilt whenever params is.
    explicit ParamGroup(Param* first) : members_{first} {}
    void Add(Param* member) { members_.push_back(member); }
    const LookupKey& Key() const { return members_.front()->Key(); }
    // Gives the spelling of the first marker, even if later ones of the group were written with
    // other capitals.
    const std::string& Name() const override { return members_.front()->Name(); }
    void SetString(const std::string& value) override {
      for (Param* member : members_) member->SetString(value);
    }
    void SetInt64(long long value) override {
      for (Param* member : members_) member->SetInt64(value);
    }
    void SetNull() override {
      for (Param* member : members_) member->SetNull();
    }

   private:
    std::vector<Param*> members_;
  };

  explicit Impl(TIBSQL& owner) : owner(owner) {}

  TIBSQL& owner;
  // Null until the first Prepare; FreeStatement tests it because it may run on a statement that
  // was never prepared.
  FirebirdClient* client = nullptr;
  ServerCallState* calls = nullptr;  // the bound of the connection it was prepared on
  // On the connection's list while a statement is allocated, on the transaction's while a
  // result is open: a detach frees the one, a commit closes the other.
  OptionalRegistration<TIBDatabase> preparedOn;
  isc_stmt_handle statement = 0;
  // Set only as the last step of Prepare, so it means that the handle, columns and parameters are
  // all usable.
  bool prepared = false;
  bool open = false;
  // True while no row is available from a cursor, which includes the time before the first
  // execution.
  bool eof = true;
  OptionalRegistration<TIBTransaction> openOn;
  int statementType = 0;
  unsigned short dialect = 3;
  SqlDescriptor output;
  SqlDescriptor input;
  // The output descriptor points into this buffer and into indicators, so neither may change its
  // size while columns are bound.
  std::vector<std::byte> rowBuffer;
  std::vector<short> indicators;
  std::vector<std::unique_ptr<Column>> columns;
  std::vector<std::unique_ptr<Param>> params;
  std::vector<std::unique_ptr<ParamGroup>> groups;
  // Maps a name, spelled as the caller wrote it, to its place in columns. It must be emptied
  // whenever the columns change, or it would lead to the wrong one.
  std::unordered_map<std::string, std::size_t, TransparentHash, TransparentEqual> fieldCache;

  bool Selects() const {
    return statementType == isc_info_sql_stmt_select || statementType == isc_info_sql_stmt_select_for_upd;
  }

  void Describe(std::vector<std::string> markerNames);
  void BindColumns();
  void BindParams(const std::vector<std::string>& markerNames);
  int QueryStatementType();
  void Fetch();
  void FreeStatement() noexcept;
};

std::string TIBSQL::Impl::Column::AsString() const {
  const XSQLVAR& var = Var();
  if ((var.sqltype & 1) && *var.sqlind == -1) return {};
  const char* data = var.sqldata;
  switch (var.sqltype & ~1) {
    case SQL_TEXT:
      // A fixed-length column keeps its padding blanks; callers who don't want them must trim.
      return std::string(data, static_cast<std::size_t>(var.sqllen));
    case SQL_VARYING:
      // A varying value starts with its actual length in two bytes, and the characters follow.
      // sqllen is only the maximum.
      return std::string(data + 2, static_cast<std::size_t>(Load<ISC_USHORT>(data)));
    case SQL_SHORT:
      return ScaledIntegerText(Load<ISC_SHORT>(data), var.sqlscale);
    case SQL_LONG:
      return ScaledIntegerText(Load<ISC_LONG>(data), var.sqlscale);
    case SQL_INT64:
      return ScaledIntegerText(Load<ISC_INT64>(data), var.sqlscale);
    case SQL_FLOAT:
      return GeneralNumberText(Load<float>(data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return GeneralNumberText(Load<double>(data));
    case SQL_TYPE_DATE:
      return DateOnlyText(Load<ISC_DATE>(data));
    case SQL_TYPE_TIME:
      return TimeText(Load<ISC_TIME>(data));
    case SQL_TIMESTAMP:
      return TimestampText(Load<ISC_TIMESTAMP>(data));
    case SQL_BLOB:
      return BlobText(Load<ISC_QUAD>(data));
    case SQL_ARRAY:
      return "(Array)";
    default:
      throw EIBClientError(ibx_text::InvalidConversion);
  }
}

std::optional<TDate> TIBSQL::Impl::Column::AsDay() const {
  const XSQLVAR& var = Var();
  // Only a non-null pure date has a day here; a timestamp gives nullopt as well.
  if ((var.sqltype & ~1) != SQL_TYPE_DATE || ((var.sqltype & 1) && *var.sqlind == -1)) return std::nullopt;
  return static_cast<TDate>(Load<ISC_DATE>(var.sqldata)) - kClientDayOffset;
}

long long TIBSQL::Impl::Column::AsInt64() const {
  const XSQLVAR& var = Var();
  // Null reads as 0, so a caller who must tell the two apart has to ask IsNull() first.
  if ((var.sqltype & 1) && *var.sqlind == -1) return 0;
  const char* data = var.sqldata;
  switch (var.sqltype & ~1) {
    case SQL_SHORT:
      return TruncatedScaled(Load<ISC_SHORT>(data), var.sqlscale);
    case SQL_LONG:
      return TruncatedScaled(Load<ISC_LONG>(data), var.sqlscale);
    case SQL_INT64:
      return TruncatedScaled(Load<ISC_INT64>(data), var.sqlscale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      const double value = (var.sqltype & ~1) == SQL_FLOAT ? Load<float>(data) : Load<double>(data);
      // Written as a negated comparison so that NaN is refused too. The limit lies just below the
      // largest long long, about 9.22e18, which keeps the cast below defined.
      if (!(std::fabs(value) < 9.2e18)) throw EIBClientError(ibx_text::InvalidConversion);
      return static_cast<long long>(value);
    }
    case SQL_TEXT:
    case SQL_VARYING: {
      const std::string text = AsString();
      const std::string_view digits = Trimmed(text);
      long long value = 0;
      const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      // The whole trimmed text must be one integer that fits: ' 42 ' gives 42, while '4.2', '+42',
      // an empty text and an overflowing number raise the conversion error.
      if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
        throw EIBClientError(ibx_text::InvalidConversion);
      return value;
    }
    default:
      throw EIBClientError(ibx_text::InvalidConversion);
  }
}

std::string TIBSQL::Impl::Column::BlobText(const ISC_QUAD& id) const {
  // The row holds only the blob's id; the content is read from the server now, so the connection
  // and the statement's transaction must both still be active.
  TIBTransaction* transaction = owner_.owner.Transaction();
  const TIBDatabase* database = owner_.preparedOn ? &owner_.preparedOn->On() : nullptr;
  if (!database || !database->Connected()) throw EIBClientError(ibx_text::DatabaseClosed);
  if (!transaction || !transaction->InTransaction()) throw EIBClientError(ibx_text::TransactionNotActive);
  FirebirdClient& client = Gate::Client(*database);
  isc_db_handle db = Gate::Handle(*database);
  isc_tr_handle tr = Gate::Handle(*transaction);
  ISC_QUAD blobId = id;
  ISC_STATUS_ARRAY status{};
  isc_blob_handle blob = 0;
  ServerCallState& calls = Gate::Calls(*database);
  {
    ServerCall call(calls);
    client.open_blob2(status, &db, &tr, &blob, &blobId, 0, nullptr);
    call.Check(client, status);
  }
  // Set up only once the open has succeeded. It closes the blob on every way out, including a
  // failed read, and drops the status because a destructor is no place to report it.
  struct BlobCloser {
    FirebirdClient& client;
    ServerCallState& calls;
    isc_blob_handle& blob;
    ~BlobCloser() {
      ISC_STATUS_ARRAY ignored{};
      const ServerCall call(calls);
      client.close_blob(ignored, &blob);
    }
  } closer{client, calls, blob};
  std::string text;
  char segment[32768];
  for (;;) {
    unsigned short length = 0;
    ServerCall call(calls);
    const ISC_STATUS result = client.get_segment(status, &blob, &length, sizeof segment, segment);
    // isc_segment means the segment is longer than the buffer: the part received is good, and the
    // next call delivers the rest.
    if (result != 0 && result != isc_segment) {
      // Reaching the end of the blob is the normal way out of the loop, but only if the call was
      // not stopped meanwhile; otherwise Check below reports the stop.
      if (FirebirdClient::ErrorCode(status) == isc_segstr_eof && !call.End()) break;
      call.Check(client, status);
    }
    text.append(segment, length);
  }
  return text;
}

// Expects the output descriptor as dsql_prepare left it. Both descriptors get their final size
// before anything is bound, because binding stores addresses in them.
void TIBSQL::Impl::Describe(std::vector<std::string> markerNames) {
  ISC_STATUS_ARRAY status{};
  XSQLDA* out = output.Get();
  // When the columns don't fit, the server reports only their number. With room for 32 and 40
  // columns, the descriptor grows to 40 and is filled by a second call.
  if (out->sqld > out->sqln) {
    output.Resize(out->sqld);
    ServerCall call(*calls);
    client->dsql_describe(status, &statement, dialect, output.Get());
    call.Check(*client, status);
  }
  input.Resize(16);
  {
    ServerCall call(*calls);
    client->dsql_describe_bind(status, &statement, dialect, input.Get());
    call.Check(*client, status);
  }
  if (input.Get()->sqld > input.Get()->sqln) {
    input.Resize(input.Get()->sqld);
    ServerCall call(*calls);
    client->dsql_describe_bind(status, &statement, dialect, input.Get());
    call.Check(*client, status);
  }
  statementType = QueryStatementType();
  BindColumns();
  BindParams(markerNames);
}

void TIBSQL::Impl::BindColumns() {
  XSQLDA* out = output.Get();
  const int count = out->sqld;
  std::vector<std::size_t> offsets(static_cast<std::size_t>(count));
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) {
    const XSQLVAR& var = out->sqlvar[i];
    std::size_t size = static_cast<std::size_t>(var.sqllen);
    // For varying text sqllen leaves out the two length bytes, which still need room in the
    // buffer.
    if ((var.sqltype & ~1) == SQL_VARYING) size += 2;
    offsets[static_cast<std::size_t>(i)] = total;
    // Rounds each value up to a multiple of eight so that the next one starts aligned: a varying
    // column of 10 characters needs 12 bytes and takes 16.
    total += (size + 7) / 8 * 8;
  }
  rowBuffer.assign(std::max<std::size_t>(total, 8), std::byte{0});
  // Until a row arrives every column reads as null.
  indicators.assign(static_cast<std::size_t>(std::max(count, 1)), -1);
  columns.clear();
  fieldCache.clear();
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = out->sqlvar[i];
    // Addresses are handed out only now that both buffers have their final size; growing them
    // later would leave the descriptor pointing at freed memory.
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(rowBuffer.data() + offsets[static_cast<std::size_t>(i)]);
    var.sqlind = &indicators[static_cast<std::size_t>(i)];
    var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);  // always read the null indicator
    // The alias wins over the column's own name, and the given lengths are used instead of looking
    // for a terminating zero.
    std::string name = var.aliasname_length > 0 ? std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length))
                                                : std::string(var.sqlname, static_cast<std::size_t>(var.sqlname_length));
    columns.push_back(std::make_unique<Column>(*this, static_cast<std::size_t>(i), std::move(name)));
  }
}

void TIBSQL::Impl::BindParams(const std::vector<std::string>& markerNames) {
  params.clear();
  groups.clear();
  XSQLDA* in = input.Get();
  for (int i = 0; i < in->sqld; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // With ParamCheck off there are no names, so every parameter stays unnamed, joins no group and
    // can be reached only by its index.
    std::string name = index < markerNames.size() ? markerNames[index] : std::string();
    params.push_back(std::make_unique<Param>(in->sqlvar[i], std::move(name)));
    Param* param = params.back().get();
    if (param->Name().empty()) continue;
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
      // Keys are compared, not spellings, so :id and :ID end up in one group.
      return group->Key().text == param->Key().text;
    });
    if (same == groups.end()) {
      groups.push_back(std::make_unique<ParamGroup>(param));
    } else {
      (*same)->Add(param);
    }
  }
}

int TIBSQL::Impl::QueryStatementType() {
  ISC_STATUS_ARRAY status{};
  const char items[] = {isc_info_sql_stmt_type};
  char buffer[16]{};
  ServerCall call(*calls);
  client->dsql_sql_info(status, &statement, sizeof items, items, sizeof buffer, buffer);
  call.Check(*client, status);
  // The answer is the item code, two bytes of length and then the value. Any other first byte
  // gives type 0, which Selects() treats as a statement without a cursor.
  if (buffer[0] != isc_info_sql_stmt_type) return 0;
  const short length = static_cast<short>(client->vax_integer(buffer + 1, 2));
  return static_cast<int>(client->vax_integer(buffer + 3, length));
}

void TIBSQL::Impl::Fetch() {
  ISC_STATUS_ARRAY status{};
  ++statementCounts.fetches;
  ServerCall call(*calls);
  const ISC_STATUS result = client->dsql_fetch(status, &statement, dialect, output.Get());
  // 100 is the library's code for no more rows. It counts as the end only when the call was not
  // stopped; a stopped one goes on to Check.
  if (result == 100 && !call.End()) {
    eof = true;
    return;
  }
  try {
    call.Check(*client, status);
  } catch (const EDatabaseError&) {
    try {
      // After a failed fetch the cursor is of no more use. Closing it here means the caller sees
      // the statement closed and can execute it again.
      owner.Close();
    } catch (const EDatabaseError&) {
      // The fetch error is the one to report.
    }
    throw;
  }
}

// Can be called in any state, also twice or halfway through Prepare. Failure to drop is ignored
// and the handle forgotten. All Column and parameter references given out earlier become invalid.
void TIBSQL::Impl::FreeStatement() noexcept {
  if (statement != 0 && client) {
    ISC_STATUS_ARRAY ignored{};
    const ServerCall call(*calls);
    client->dsql_free_statement(ignored, &statement, DSQL_drop);
  }
  statement = 0;
  prepared = false;
  columns.clear();
  params.clear();
  groups.clear();
  fieldCache.clear();
  preparedOn.reset();
}

// ---------------------------------------------------------------------------------------------

TIBSQL::TIBSQL() : impl_(std::make_unique<Impl>(*this)) {
  // A change to the text drops the prepared statement at once; otherwise Prepare would return
  // early and the old text would run.
  SQL.OnChange = [this] { Unprepare(); };
}

TIBSQL::~TIBSQL() {
  try {
    Close();
  } catch (...) {
    // Nothing can be reported from a destructor; the statement is freed below regardless.
  }
  impl_->FreeStatement();
}

void TIBSQL::SetDatabase(TIBDatabase* database) {
  if (database == database_) return;
  Unprepare();
  database_ = database;
  // The database's default transaction is taken over only when none was chosen before.
  if (database_ && !transaction_) transaction_ = database_->DefaultTransaction;
}

void TIBSQL::SetTransaction(TIBTransaction* transaction) {
  if (transaction == transaction_) return;
  // An open result belongs to the old transaction and has to go. The prepared statement belongs to
  // the connection and stays.
  Close();
  transaction_ = transaction;
}

void TIBSQL::Unprepare() {
  try {
    Close();
  } catch (const EDatabaseError&) {
  }
  impl_->FreeStatement();
}

void TIBSQL::ConnectionClosing() { Unprepare(); }

void TIBSQL::Prepare() {
  if (!database_) throw EIBClientError(ibx_text::DatabaseNotAssigned);
  if (!database_->Connected()) throw EIBClientError(ibx_text::DatabaseClosed);
  if (!transaction_) transaction_ = database_->DefaultTransaction;
  if (!transaction_) throw EIBClientError(ibx_text::TransactionNotAssigned);
  if (!transaction_->InTransaction()) throw EIBClientError(ibx_text::TransactionNotActive);
  // The checks above run on each call, even for a prepared statement, because the connection or
  // transaction may have ended since.
  if (impl_->prepared) return;
  if (SQL.Empty()) throw EIBClientError(ibx_text::EmptyQuery);

  std::vector<std::string> markerNames;
  const std::string text = ParamCheck ? TranslateMarkers(SQL.Text(), markerNames) : SQL.Text();
  Impl& impl = *impl_;
  impl.client = &Gate::Client(*database_);
  impl.calls = &Gate::Calls(*database_);
  // The lower dialect wins: 3 asked for against a database of dialect 1 gives 1.
  impl.dialect = static_cast<unsigned short>(std::min(database_->SQLDialect, database_->DBSQLDialect()));
  ISC_STATUS_ARRAY status{};
  isc_db_handle db = Gate::Handle(*database_);
  isc_tr_handle tr = Gate::Handle(*transaction_);
  {
    ServerCall call(*impl.calls);
    impl.client->dsql_allocate_statement(status, &db, &impl.statement);
    call.Check(*impl.client, status);
  }
  // Registered as soon as a handle exists, so that closing the connection finds the statement and
  // frees it first.
  impl.preparedOn.emplace(*database_, *this);
  try {
    impl.output.Resize(32);
    ++statementCounts.prepares;
    ServerCall call(*impl.calls);
    // Length 0 tells the library that the text ends with a zero byte, which c_str() provides.
    impl.client->dsql_prepare(status, &tr, &impl.statement, 0, text.c_str(), impl.dialect, impl.output.Get());
    call.Check(*impl.client, status);
    impl.Describe(std::move(markerNames));
  } catch (...) {
    // Frees the half-prepared handle, so that a later Prepare starts from nothing.
    impl.FreeStatement();
    throw;
  }
  impl.prepared = true;
}

bool TIBSQL::IsDefinition() const { return impl_->prepared && impl_->statementType == isc_info_sql_stmt_ddl; }

bool TIBSQL::Prepared() const { return impl_->prepared; }

void TIBSQL::ExecQuery() {
  if (impl_->open) throw EIBClientError(ibx_text::SQLOpen);
  Prepare();
  Impl& impl = *impl_;
  ISC_STATUS_ARRAY status{};
  isc_tr_handle tr = Gate::Handle(*transaction_);
  XSQLDA* in = impl.params.empty() ? nullptr : impl.input.Get();
  ++statementCounts.executions;
  ServerCall call(*impl.calls);
  if (impl.Selects()) {
    impl.client->dsql_execute(status, &tr, &impl.statement, impl.dialect, in);
    call.Check(*impl.client, status);
    // Must be set before the first fetch: if that fails, Fetch calls Close, which does nothing for
    // a statement not marked open. After success the first row is already loaded, so callers read
    // fields before calling Next.
    impl.open = true;
    impl.eof = false;
    impl.openOn.emplace(*transaction_, *this);
    impl.Fetch();
  } else if (impl.statementType == isc_info_sql_stmt_exec_procedure && !impl.columns.empty()) {
    // A procedure with results returns its single row directly into the output buffer. No cursor
    // opens, so Eof() is true although the fields hold values.
    impl.client->dsql_execute2(status, &tr, &impl.statement, impl.dialect, in, impl.output.Get());
    call.Check(*impl.client, status);
  } else {
    impl.client->dsql_execute(status, &tr, &impl.statement, impl.dialect, in);
    call.Check(*impl.client, status);
  }
}

// Also true for a closed statement, so a loop running until Eof() ends if the result is closed
// under it.
bool TIBSQL::Eof() const { return !impl_->open || impl_->eof; }

bool TIBSQL::Open() const { return impl_->open; }

void TIBSQL::Next() {
  if (!impl_->open) throw EIBClientError(ibx_text::SQLClosed);
  if (impl_->eof) return;
  impl_->Fetch();
}

void TIBSQL::Close() {
  Impl& impl = *impl_;
  if (!impl.open) return;
  // The state is reset before the server is asked, so a failing close still leaves the statement
  // closed and a second call does nothing.
  impl.open = false;
  impl.eof = true;
  impl.openOn.reset();
  ISC_STATUS_ARRAY status{};
  ServerCall call(*impl.calls);
  // DSQL_close ends only the cursor; the statement stays prepared and can be executed again.
  // FreeStatement uses DSQL_drop for the handle itself.
  impl.client->dsql_free_statement(status, &impl.statement, DSQL_close);
  if (const long code = FirebirdClient::ErrorCode(status); (code != 0 && !CursorAlreadyGone(code)) || call.End())
    call.Check(*impl.client, status);
}

long long TIBSQL::RowsAffected() const {
  const Impl& impl = *impl_;
  if (!impl.prepared) return 0;
  ISC_STATUS_ARRAY status{};
  const char items[] = {isc_info_sql_records};
  char buffer[64]{};
  isc_stmt_handle statement = impl.statement;
  ServerCall call(*impl.calls);
  impl.client->dsql_sql_info(status, &statement, sizeof items, items, sizeof buffer, buffer);
  call.Check(*impl.client, status);
  if (buffer[0] != isc_info_sql_records) return 0;
  long long changed = 0;
  // Skips the outer item code and its two length bytes; the single counts follow, each with a
  // code, a two-byte length and a value.
  const char* cursor = buffer + 3;
  const char* const end = buffer + sizeof buffer;
  while (cursor < end - 3 && *cursor != isc_info_end) {
    const char item = *cursor;
    const short length = static_cast<short>(impl.client->vax_integer(cursor + 1, 2));
    const long value = impl.client->vax_integer(cursor + 3, length);
    // Counts of rows merely read are left out: 2 inserted, 1 updated and 5 selected give 3.
    if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
      changed += value;
    cursor += 3 + length;
  }
  return changed;
}

const TIBXSQLVAR& TIBSQL::FieldByName(std::string_view name) const {
  Impl& impl = *impl_;
  // A hit skips trimming and capitals. Each spelling gets its own entry, so 'id' and 'ID' are
  // stored separately with the same index.
  if (const auto cached = impl.fieldCache.find(name); cached != impl.fieldCache.end())
    return *impl.columns[cached->second];
  const LookupKey key = KeyOf(name);
  // If several columns share a name, the first one wins; the others can be reached through
  // Field().
  for (std::size_t i = 0; i < impl.columns.size(); ++i) {
    if (Matches(key, impl.columns[i]->Name(), impl.columns[i]->UpperName())) {
      impl.fieldCache.emplace(std::string(name), i);
      return *impl.columns[i];
    }
  }
  throw EIBClientError(ibx_text::Format(ibx_text::FieldNotFound, {name}));
}

std::size_t TIBSQL::FieldCount() const { return impl_->columns.size(); }

const TIBXSQLVAR& TIBSQL::Field(std::size_t index) const {
  if (index >= impl_->columns.size()) throw EIBClientError(ibx_text::ColumnIndexOutOfRange);
  return *impl_->columns[index];
}

std::size_t TIBSQL::ParamCount() const {
  // Counting needs the server's description, so this const method may prepare the statement, and
  // it raises the same errors as Prepare.
  const_cast<TIBSQL*>(this)->Prepare();
  return impl_->params.size();
}

// Counts every marker from 0 in the order of the text. Setting one this way leaves other markers
// of the same name alone, unlike ParamByName.
TIBXSQLParam& TIBSQL::Param(std::size_t index) {
  Prepare();
  if (index >= impl_->params.size()) throw EIBClientError(ibx_text::ParameterIndexOutOfRange);
  return *impl_->params[index];
}

TIBXSQLParam& TIBSQL::ParamByName(std::string_view name) {
  Prepare();
  const LookupKey key = KeyOf(name);
  for (const auto& group : impl_->groups) {
    if (group->Key().text == key.text) return *group;
  }
  throw EIBClientError(ibx_text::Format(ibx_text::FieldNotFound, {name}));
}

// Gives a copy of the calling thread's own counters; work done on other threads isn't in it.
StatementCounts ThisThreadStatementCounts() { return statementCounts; }
