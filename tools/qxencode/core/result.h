// What every operation on a value gives back: done, refused with a reason
// (the value is at fault: the run stops at it, or counts it with
// --keep-going), or fatal (the run itself cannot go on, such as a lost
// worker process). A reason never holds the value.
#pragma once

#include <string>
#include <utility>

namespace qxencode {

class Result {
 public:
  enum class Kind : unsigned char { Ok, Refused, Fatal };

  static Result Ok() { return Result(Kind::Ok, std::string()); }
  static Result Refused(std::string why) { return Result(Kind::Refused, std::move(why)); }
  static Result Fatal(std::string why) { return Result(Kind::Fatal, std::move(why)); }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::Ok; }
  bool refused() const { return kind_ == Kind::Refused; }
  bool fatal() const { return kind_ == Kind::Fatal; }
  const std::string& reason() const { return why_; }

 private:
  Result(Kind kind, std::string why) : kind_(kind), why_(std::move(why)) {}
  Kind kind_;
  std::string why_;
};

}  // namespace qxencode
