/*
 * Expands a printf-like UTF-16 format string in one pass. FormatArgs copies plain text, parses
 * each conversion into a Directive and hands it with the next argument to Convert. Convert reads
 * the argument through the FormatArg accessors, builds the digits or text, and leaves the sign or
 * 0x prefix separate so that Pad can put zeros between it and the digits. Text arguments are
 * caught before a numeric accessor is called on them, which is how a mismatched conversion still
 * prints the text.
 */
#include "support/format.h"

#include <cmath>
#include <cstdio>

#include "support/text.h"

namespace tarvolin {

std::int64_t FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::kSigned:
      return signed_;
    case Kind::kUnsigned:
      // Narrowing to the argument's own width brings its sign bit back: a uint8_t of 200 gives
      // -56, and a uint32_t of 0xFFFFFFFF gives -1.
      if (bytes_ == 1) return static_cast<std::int8_t>(unsigned_);
      if (bytes_ == 2) return static_cast<std::int16_t>(unsigned_);
      if (bytes_ == 4) return static_cast<std::int32_t>(unsigned_);
      return static_cast<std::int64_t>(unsigned_);
    case Kind::kFloat:
      return static_cast<std::int64_t>(float_);
    case Kind::kText:
      return 0;
  }
  return 0;
}

std::uint64_t FormatArg::AsUnsigned() const {
  switch (kind_) {
    case Kind::kUnsigned:
      return unsigned_;
    case Kind::kSigned: {
      const auto value = static_cast<std::uint64_t>(signed_);
      // Signed values of up to four bytes are seen as 32 bits, as after C's promotion to int: an
      // int16_t of -1 printed with %x is ffffffff, not sixteen f digits.
      if (bytes_ <= 4) return value & 0xFFFFFFFFu;
      return value;
    }
    case Kind::kFloat:
      return static_cast<std::uint64_t>(float_);
    case Kind::kText:
      return 0;
  }
  return 0;
}

double FormatArg::AsFloat() const {
  switch (kind_) {
    case Kind::kFloat:
      return float_;
    case Kind::kSigned:
      return static_cast<double>(signed_);
    case Kind::kUnsigned:
      return static_cast<double>(unsigned_);
    case Kind::kText:
      return 0.0;
  }
  return 0.0;
}

namespace {

// One parsed conversion. A precision of -1 means none was written, which differs from 0: "%.f"
// sets 0, while "%f" falls back to six decimals.
struct Directive {
  bool leftAlign = false;
  bool zeroPad = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  int width = 0;
  int precision = -1;
  char16_t conversion = 0;
};

std::u16string Digits(std::uint64_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string out;
  // The body runs before the test so that zero still yields one digit, "0".
  do {
    out.insert(out.begin(), static_cast<char16_t>(digits[value % base]));
    value /= base;
  } while (value != 0);
  return out;
}

// The width counts sign and body together, and a body already wider is never cut. Left alignment
// wins over zero padding, and zeros are used only when numeric is true; text is filled with
// spaces.
void Pad(std::u16string& out, std::u16string_view body, const Directive& directive, bool numeric,
         std::u16string_view sign) {
  const std::size_t length = body.size() + sign.size();
  const std::size_t width = directive.width > 0 ? static_cast<std::size_t>(directive.width) : 0;
  const std::size_t fill = width > length ? width - length : 0;
  if (directive.leftAlign) {
    out += sign;
    out += body;
    out.append(fill, u' ');
  } else if (directive.zeroPad && numeric) {
    out += sign;
    // Zeros go after the sign or prefix: "%06d" with -42 gives "-00042", and "%#06x" with 255
    // gives "0x00ff".
    out.append(fill, u'0');
    out += body;
  } else {
    out.append(fill, u' ');
    out += sign;
    out += body;
  }
}

std::u16string TextOf(const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      return std::u16string(arg.text());
    case FormatArg::Kind::kSigned: {
      const std::int64_t value = arg.AsSigned();
      // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude,
      // 2^63, does not fit a signed 64-bit value.
      if (value < 0) return u"-" + Digits(0 - static_cast<std::uint64_t>(value), 10, false);
      return Digits(static_cast<std::uint64_t>(value), 10, false);
    }
    case FormatArg::Kind::kUnsigned:
      return Digits(arg.AsUnsigned(), 10, false);
    case FormatArg::Kind::kFloat: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%f", arg.AsFloat());
      return Widen(buffer);
    }
  }
  return {};
}

void Convert(std::u16string& out, const Directive& directive, const FormatArg* arg) {
  if (arg == nullptr) return;  // no argument left: nothing is printed
  const bool isText = arg->kind() == FormatArg::Kind::kText;
  switch (directive.conversion) {
    case u's': {
      std::u16string text = TextOf(*arg);
      // For text the precision is a maximum length in UTF-16 units; it applies equally to a number
      // printed through %s.
      if (directive.precision >= 0 && text.size() > static_cast<std::size_t>(directive.precision)) {
        text.resize(static_cast<std::size_t>(directive.precision));
      }
      Pad(out, text, directive, false, u"");
      return;
    }
    case u'c': {
      if (isText) {
        Pad(out, arg->text(), directive, false, u"");
      } else {
        // Only the low 16 bits are kept, so 0x10041 prints "A". The view points at this local,
        // which is enough because Pad copies it at once.
        const char16_t c = static_cast<char16_t>(arg->AsUnsigned());
        Pad(out, std::u16string_view(&c, 1), directive, false, u"");
      }
      return;
    }
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X': {
      if (isText) {
        Pad(out, arg->text(), directive, false, u"");
        return;
      }
      std::u16string sign;
      std::uint64_t magnitude = 0;
      if (directive.conversion == u'd' || directive.conversion == u'i') {
        const std::int64_t value = arg->AsSigned();
        if (value < 0) {
          sign = u"-";
          magnitude = 0 - static_cast<std::uint64_t>(value);
        } else {
          magnitude = static_cast<std::uint64_t>(value);
          if (directive.plus)
            sign = u"+";
          else if (directive.space)
            sign = u" ";
        }
      } else {
        magnitude = arg->AsUnsigned();
      }
      const unsigned base =
          (directive.conversion == u'x' || directive.conversion == u'X') ? 16 : 10;
      std::u16string body = Digits(magnitude, base, directive.conversion == u'X');
      if (directive.precision >= 0) {
        // As in C, an explicit precision of 0 prints no digits for the value 0, though sign and
        // width still apply.
        if (directive.precision == 0 && magnitude == 0) body.clear();
        while (body.size() < static_cast<std::size_t>(directive.precision))
          body.insert(body.begin(), u'0');
      }
      if (directive.alternate && base == 16 && magnitude != 0) {
        // The prefix travels as the sign, which is free here because only %d and %i set one. Zero
        // gets no prefix.
        sign = directive.conversion == u'X' ? u"0X" : u"0x";
      }
      Directive padding = directive;
      // A precision on an integer switches off the zero flag: "%06.3d" with 7 gives three spaces
      // and "007".
      if (directive.precision >= 0) padding.zeroPad = false;
      Pad(out, body, padding, true, sign);
      return;
    }
    case u'f':
    case u'F': {
      if (isText) {
        Pad(out, arg->text(), directive, false, u"");
        return;
      }
      const double value = arg->AsFloat();
      // With at most 40 decimals the largest double needs 309 digits, a point and 40 more, which
      // fits the 512-byte buffer.
      const int precision =
          directive.precision >= 0 ? (directive.precision > 40 ? 40 : directive.precision) : 6;
      char buffer[512];
      std::snprintf(buffer, sizeof buffer, "%.*f", precision, std::fabs(value));
      std::u16string sign;
      // The sign bit is tested rather than value < 0, so -0.0 keeps its minus. The digits come
      // from the absolute value, which keeps the sign apart for Pad.
      if (std::signbit(value) && !std::isnan(value))
        sign = u"-";
      else if (directive.plus)
        sign = u"+";
      else if (directive.space)
        sign = u" ";
      // Infinity and NaN count as non-numeric and are filled with spaces even under the zero flag.
      Pad(out, Widen(buffer), directive, std::isfinite(value), sign);
      return;
    }
    default:
      return;
  }
}

}  // namespace

std::u16string FormatArgs(std::u16string_view format, std::span<const FormatArg> args) {
  std::u16string out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char16_t c = format[i];
    if (c != u'%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i++;
    if (i < format.size() && format[i] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    Directive directive;
    for (; i < format.size(); ++i) {
      const char16_t f = format[i];
      if (f == u'-')
        directive.leftAlign = true;
      else if (f == u'0')
        directive.zeroPad = true;
      else if (f == u'+')
        directive.plus = true;
      else if (f == u' ')
        directive.space = true;
      else if (f == u'#')
        directive.alternate = true;
      else
        break;
    }
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
      // Digits past the limit are still consumed but no longer added, so the value stays at or
      // below 99999 and the int cannot overflow. The precision below follows the same rule.
      if (directive.width < 10000) directive.width = directive.width * 10 + (format[i] - u'0');
      ++i;
    }
    if (i < format.size() && format[i] == u'.') {
      ++i;
      directive.precision = 0;
      while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
        if (directive.precision < 10000)
          directive.precision = directive.precision * 10 + (format[i] - u'0');
        ++i;
      }
    }
    while (i < format.size()) {
      if (format[i] == u'h' || format[i] == u'l' || format[i] == u'L' || format[i] == u'w') {
        ++i;
      } else if (format.substr(i, 3) == u"I64") {
        i += 3;
      } else {
        break;
      }
    }
    if (i >= format.size()) {
      // This covers a lone "%" at the end as well: "50%" prints unchanged.
      out.append(format.substr(start));  // an unfinished conversion stays as written
      break;
    }
    directive.conversion = format[i++];
    static constexpr std::u16string_view kKnown = u"sScdiuxXfF";
    if (kKnown.find(directive.conversion) == std::u16string_view::npos) {
      // Such a conversion uses up no argument, so "%q %d" gives the first argument to %d. "%*d"
      // also lands here, since a width taken from an argument is not supported.
      out.append(format.substr(start, i - start));  // unknown conversion stays as written
      continue;
    }
    if (directive.conversion == u'S') directive.conversion = u's';
    Convert(out, directive, next < args.size() ? &args[next] : nullptr);
    ++next;
  }
  return out;
}

}  // namespace tarvolin
