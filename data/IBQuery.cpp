#include "IBQuery.h"

// Placeholder until the buffered dataset lands.
struct TIBQuery::Impl {};

TField::TField(std::string fieldName, std::string origin, int size, bool required)
    : fieldName_(std::move(fieldName)), origin_(std::move(origin)), size_(size), required_(required) {}

TIBQuery::TIBQuery(std::string name) : impl_(std::make_unique<Impl>()), name_(std::move(name)) {}
TIBQuery::~TIBQuery() = default;
void TIBQuery::AddField(TField* field) {
  field->Bind(this);
  fields_.push_back(field);
}
