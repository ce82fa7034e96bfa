/*
 * Keeps the wording of the layer's errors as compile-time constants, next to a table that pairs
 * each of them with the situation that raises it. A text without markers can be used as it stands,
 * while one with markers goes through Format with one name per marker, in the order in which they
 * occur. The table points at the same constants, so a changed wording shows in both, but a new
 * text needs a row of its own.
 */
#pragma once
// Every text of the layer's own errors. The client library's texts are its own and are not
// here. "%s" stands for a name the caller gave (a column, a parameter, a dataset); Format
// puts the names in.
#include <initializer_list>
#include <string>
#include <string_view>

namespace ibx_text {

// Connections and transactions.
inline constexpr const char* LibraryNotFound =
    "InterBase library gds32.dll not found in the path. Please install InterBase to use this functionality";
inline constexpr const char* DatabaseNameMissing = "Database name is missing";
inline constexpr const char* DatabaseClosed = "Cannot perform operation -- DB is not open";
// Fires only for a different name: setting the name the attached connection already has is
// accepted.
inline constexpr const char* DatabaseOpen = "Cannot perform operation -- DB is currently open";
inline constexpr const char* DatabaseParameterTooLong = "Database parameter %s is too long";
inline constexpr const char* DatabaseParameterNotANumber = "Database parameter %s is not a number";
// The quotes belong to the text, so the name is passed bare: foo gives Unknown database parameter
// "foo".
inline constexpr const char* UnknownDatabaseParameter = "Unknown database parameter \"%s\"";
inline constexpr const char* UnknownTransactionParameter = "Unknown transaction parameter \"%s\"";
inline constexpr const char* NoDatabaseInTransaction = "No databases are listed in transaction component";
inline constexpr const char* TransactionActive = "Transaction is active";
inline constexpr const char* TransactionNotActive = "Transaction is not active";
// The marker takes a number already turned into text, and the closing "s" is the unit. The
// connection's bound is kept in milliseconds, so it has to be converted first: the default wait
// reads "within 600 s".
inline constexpr const char* NoAnswer = "The database server did not answer within %s s";

// Statements and their values.
inline constexpr const char* DatabaseNotAssigned = "Database not assigned";
inline constexpr const char* TransactionNotAssigned = "Transaction not assigned";
inline constexpr const char* SQLOpen = "IBSQL Open";
inline constexpr const char* SQLClosed = "IBSQL Closed";
inline constexpr const char* EmptyQuery = "Empty query";
// Serves both columns and parameters, so the message alone does not tell which lookup failed.
inline constexpr const char* FieldNotFound = "Field \"%s\" not found";
// Carries no marker, so the offending number is not reported. TIBSQL takes indexes as std::size_t,
// so a negative number arrives as a huge one and counts as past the last column.
inline constexpr const char* ColumnIndexOutOfRange = "Column index out of range";
inline constexpr const char* ParameterIndexOutOfRange = "Parameter index out of range";
inline constexpr const char* ParameterValueTooLong = "Parameter value is too long";
inline constexpr const char* InvalidConversion = "Invalid data conversion";

// The buffered dataset and its fields.
inline constexpr const char* DatasetFieldNotFound = "%s: Field '%s' not found";
// Takes one name, the dataset's, while the text above takes two, the dataset's and then the
// field's: {"Docs", "ID"} gives "Docs: Field 'ID' not found". Swapped names still compile and give
// a misleading message.
inline constexpr const char* DatasetClosed = "%s: Cannot perform this operation on a closed dataset";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* FieldWithoutDataset = "Field '%s' has no dataset";
// The marker takes the rejected text itself, not the field's name; the quotes keep an empty or
// blank one visible.
inline constexpr const char* NotAnInteger = "'%s' is not a valid integer value";
inline constexpr const char* UserAbort = "User abort";
// This text and the next describe causes met while applying the change cache. What is shown for
// them is UserAbort, so that message alone does not tell them apart.
inline constexpr const char* NoUpdateObject = "No update object";
inline constexpr const char* ParameterWithoutField = "Parameter %s has no field";

// The text with each "%s" replaced by the next of `names`, in order.
std::string Format(std::string_view text, std::initializer_list<std::string_view> names);

// One row per text, saying when it fires; one test makes each of them fire.
struct Entry {
  // The raw constant with its markers unfilled: a raised message equals it only when the text has
  // no "%s", otherwise compare after Format with the same names.
  const char* text;
  const char* when;
};
// The rows follow the order of the constants above, and the array takes its size from them, so a
// new row needs no count changed. The compiler does not notice a constant that has no row.
inline constexpr Entry kAll[] = {
    {LibraryNotFound, "the client library, or one of its entry points, cannot be loaded"},
    {DatabaseNameMissing, "connecting with an empty database name"},
    {DatabaseClosed, "starting a transaction, or running a statement, on a connection that is not attached"},
    {DatabaseOpen, "changing the database name of an attached connection"},
    {DatabaseParameterTooLong, "connecting with a parameter value longer than 255 bytes"},
    {DatabaseParameterNotANumber, "connecting with a number parameter (connect_timeout) that is not a whole number"},
    {UnknownDatabaseParameter, "connecting with a parameter item the layer does not know"},
    {UnknownTransactionParameter, "starting a transaction with a parameter item the layer does not know"},
    {NoDatabaseInTransaction, "starting a transaction that has no connection"},
    {TransactionActive, "starting a transaction that is active, or moving it to another connection"},
    {TransactionNotActive, "running a statement, committing or rolling back on a transaction that is not active"},
    {NoAnswer, "a call to the database that got no answer within the connection's bound; the connection is aborted"},
    {DatabaseNotAssigned, "preparing a statement, or opening a dataset, that has no connection"},
    {TransactionNotAssigned, "preparing a statement, or opening a dataset, that has no transaction"},
    {SQLOpen, "running a statement on a cursor that is still open"},
    {SQLClosed, "moving to the next row of a closed cursor"},
    {EmptyQuery, "running a statement whose text is empty or blank"},
    {FieldNotFound, "looking up a column or parameter by a name the statement lacks"},
    {ColumnIndexOutOfRange, "reading a column by a number past the last one"},
    {ParameterIndexOutOfRange, "setting a parameter by a number past the last one"},
    {ParameterValueTooLong, "setting a text parameter longer than the client can send"},
    {InvalidConversion, "reading a value in a form its type has not (a boolean as text, a text as a number)"},
    {DatasetFieldNotFound, "a dataset's field that is not there, or that its select does not return"},
    {DatasetClosed, "editing, inserting, posting or applying on a dataset that is not open"},
    {FieldRequired, "posting a row that lacks a required value (the new row is dropped)"},
    {FieldWithoutDataset, "setting a field that belongs to no dataset"},
    {NotAnInteger, "setting an integer field from a text that is not a whole number"},
    {UserAbort, "applying the change cache fails, whatever the cause: the server's own text is not shown"},
    {NoUpdateObject, "applying with no update statements; shown as UserAbort"},
    {ParameterWithoutField, "an update statement's parameter that names no field; shown as UserAbort"},
};

}  // namespace ibx_text
