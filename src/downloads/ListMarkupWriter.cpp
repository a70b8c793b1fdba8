/*
 * Builds a stored list's text in one string. The constructor writes the declaration and the
 * opening root with NextID, then BeginRecord, Field and EndRecord add each record, and Finish
 * closes the root. Calls must come in that order, and values are appended exactly as passed.
 */
#include "downloads/ListMarkupWriter.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kFieldIndent = "         ";

}  // namespace

TListMarkupWriter::TListMarkupWriter(std::string_view declaration, std::string_view root,
                                     std::int64_t nextID)
    : root_(root) {
  AddLine(declaration);
  AddLine("<" + root_);
  AddLine("   NextID=\"" + std::to_string(nextID) + "\">");
}

void TListMarkupWriter::BeginRecord(std::string_view tag) {
  AddLine(" <" + std::string(tag) + ">");
}

void TListMarkupWriter::Field(std::string_view tag, std::string_view value) {
  text_ += kFieldIndent;
  text_ += '<';
  text_ += tag;
  text_ += '>';
  text_ += value;
  text_ += "</";
  text_ += tag;
  text_ += '>';
  text_ += kLineBreak;
}

void TListMarkupWriter::EndRecord(std::string_view tag) {
  AddLine(" </" + std::string(tag) + ">");
}

std::string TListMarkupWriter::Finish() {
  AddLine("</" + root_ + ">");
  // The text is moved out, so Finish is the writer's last use.
  return std::move(text_);
}

void TListMarkupWriter::AddLine(std::string_view line) {
  text_ += line;
  text_ += kLineBreak;
}
