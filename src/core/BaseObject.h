#pragma once

#include <iosfwd>
#include <memory>

namespace knotfit {

/// An object that can name itself, copy itself, and write and read itself on a stream.
class BaseObject {
 public:
  virtual ~BaseObject() = default;

  virtual const char* GetClassName() const = 0;

  /// An equal object of the same dynamic class.
  virtual std::unique_ptr<BaseObject> Clone() const = 0;

  /// A class without a stream form leaves the stream untouched.
  virtual std::ostream& Output(std::ostream& out) const { return out; }
  virtual std::istream& Input(std::istream& in) { return in; }

 protected:
  // Protected against slicing.
  BaseObject() = default;
  BaseObject(const BaseObject&) = default;
  BaseObject& operator=(const BaseObject&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const BaseObject& object) {
  return object.Output(out);
}

inline std::istream& operator>>(std::istream& in, BaseObject& object) { return object.Input(in); }

}  // namespace knotfit
