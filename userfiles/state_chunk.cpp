#include "userfiles/state_chunk.h"

#include <cmath>
#include <cstring>

#include "userfiles/name_length.h"

namespace ondivale::userfiles {

namespace {

void PutInt(std::string& out, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  const char b[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                     static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
  out.append(b, 4);
}

void PutDouble(std::string& out, double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  char b[8];
  for (int i = 0; i < 8; ++i) {
    b[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  out.append(b, 8);
}

void PutString(std::string& out, std::string_view s) {
  PutInt(out, static_cast<std::int32_t>(s.size()));
  out.append(s);
}

// A cursor over the chunk. A read that does not fit turns the position into -1, after which
// nothing fits, so a failed field makes every later one fail too.
class Reader {
 public:
  Reader(std::string_view chunk, long long position) : bytes(chunk), pos(position) {}

  long long Position() const { return pos; }
  void Seek(long long position) { pos = position; }

  bool Fits(long long at, std::size_t n) const {
    return at >= 0 && static_cast<unsigned long long>(at) <= bytes.size() &&
           n <= bytes.size() - static_cast<std::size_t>(at);
  }
  bool Fits(std::size_t n) const { return Fits(pos, n); }

  std::int32_t IntAt(long long at) const {
    std::uint32_t u = 0;
    for (int b = 3; b >= 0; --b) {
      u = (u << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at) + static_cast<std::size_t>(b)]);
    }
    return static_cast<std::int32_t>(u);
  }

  bool Int(std::int32_t& v) {
    if (!Fits(4)) {
      pos = -1;
      return false;
    }
    v = IntAt(pos);
    pos += 4;
    return true;
  }

  bool Double(double& v) {
    if (!Fits(8)) {
      pos = -1;
      return false;
    }
    std::uint64_t u = 0;
    for (int b = 7; b >= 0; --b) {
      u = (u << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(pos) + static_cast<std::size_t>(b)]);
    }
    std::memcpy(&v, &u, sizeof v);
    pos += 8;
    return true;
  }

  // A count of 0 or less is an empty string (the reader then goes on after the count; no writer
  // of ours stores a negative one). The bytes must fit before anything is allocated for them.
  bool String(std::string& s) {
    std::int32_t n = 0;
    if (!Int(n)) {
      return false;
    }
    s.clear();
    if (n <= 0) {
      return true;
    }
    if (!Fits(static_cast<std::size_t>(n))) {
      pos = -1;
      return false;
    }
    s.assign(bytes.data() + pos, static_cast<std::size_t>(n));
    pos += n;
    return true;
  }

 private:
  std::string_view bytes;
  long long pos;
};

bool InRange(std::int32_t v, std::int32_t max) {
  return static_cast<std::uint32_t>(v) <= static_cast<std::uint32_t>(max);
}

ParsedStateChunk ParsePlainForm(std::string_view bytes, int start) {
  ParsedStateChunk out;
  out.plainForm = true;
  Reader r(bytes, start);
  for (std::size_t i = 0; i < kStateParameterCount && r.Position() >= 0; ++i) {
    double v = 0;
    if (!r.Double(v)) {
      break;
    }
    out.parameters.push_back(v);
  }
  out.position = r.Position() < 0 ? -1 : static_cast<int>(r.Position());
  return out;
}

// A trailing one-value section (tag, int32 value in 0..max, bypass) whose tag sits after the bypass
// value at `p`. Moves `p` to the section's own bypass value when accepted.
bool ReadValueSection(const Reader& r, long long& p, std::int32_t tag, std::int32_t max, std::int32_t& value) {
  if (!r.Fits(p, 12) || r.IntAt(p + 4) != tag) {
    return false;
  }
  const std::int32_t v = r.IntAt(p + 8);
  if (!InRange(v, max)) {
    return false;
  }
  value = v;
  p += 12;
  return true;
}

}  // namespace

void AppendStateChunk(std::string& bytes, const StateChunkFields& f) {
  const std::int32_t bypass = f.bypass ? 1 : 0;
  PutInt(bytes, kSettingsTag);
  PutInt(bytes, kStateVersion);
  PutInt(bytes, f.accentColourMode);
  PutInt(bytes, f.editorWidth);
  PutInt(bytes, f.editorHeight);
  PutString(bytes, f.presetName);
  PutInt(bytes, f.modified ? 1 : 0);
  PutInt(bytes, static_cast<std::int32_t>(kStateParameterCount));
  for (double v : f.parameters) {
    PutDouble(bytes, v);
  }
  PutInt(bytes, bypass);

  PutInt(bytes, kTargetTag);
  PutInt(bytes, f.target.kind);
  PutString(bytes, f.target.name);
  PutString(bytes, f.target.source);
  PutInt(bytes, static_cast<std::int32_t>(kTargetPoints));
  for (double v : f.target.curve) {
    PutDouble(bytes, v);
  }
  for (double v : f.target.spread) {
    PutDouble(bytes, v);
  }
  PutInt(bytes, bypass);

  PutInt(bytes, kResolutionTag);
  PutInt(bytes, f.resolution);
  PutInt(bytes, bypass);

  PutInt(bytes, kLoudnessViewTag);
  PutInt(bytes, f.integratedView ? 1 : 0);
  PutInt(bytes, bypass);

  if (f.factoryPreset) {
    PutInt(bytes, kFactoryFlagTag);
    PutInt(bytes, *f.factoryPreset ? 1 : 0);
    PutInt(bytes, bypass);
  }
}

ParsedStateChunk ParseStateChunk(std::string_view bytes, int start) {
  Reader r(bytes, start);
  if (start < 0 || !r.Fits(4) || r.IntAt(start) != kSettingsTag) {
    return ParsePlainForm(bytes, start);
  }
  ParsedStateChunk out;
  r.Seek(static_cast<long long>(start) + 8);  // the tag and the version, which any value may hold
  std::int32_t modified = 0;
  std::int32_t count = 0;
  const bool header = r.Int(out.accentColourMode) && r.Int(out.editorWidth) && r.Int(out.editorHeight) &&
                      r.String(out.presetName) && r.Int(modified) && r.Int(count);
  if (!header || count < 0) {
    return ParsePlainForm(bytes, start);
  }
  out.modified = modified != 0;
  out.presetName = BoundedName(out.presetName);

  out.parameters.reserve(kStateParameterCount);
  for (std::int32_t j = 0; j < count; ++j) {
    double v = 0;
    if (!r.Double(v)) {
      out.parametersComplete = false;
      out.position = -1;
      return out;
    }
    if (static_cast<std::size_t>(j) < kStateParameterCount) {
      out.parameters.push_back(v);
    }
  }

  // Target section, after the settings section's bypass value.
  long long p = r.Position();
  if (r.Fits(p, 8) && r.IntAt(p + 4) == kTargetTag) {
    Reader t(bytes, p + 8);
    StateTarget target;
    std::int32_t points = 0;
    bool ok = t.Int(target.kind) && t.String(target.name) && t.String(target.source) && t.Int(points) &&
              points == static_cast<std::int32_t>(kTargetPoints) && InRange(target.kind, kMaxTargetKind);
    for (std::size_t i = 0; ok && i < kTargetPoints; ++i) {
      ok = t.Double(target.curve[i]) && std::isfinite(target.curve[i]);
    }
    for (std::size_t i = 0; ok && i < kTargetPoints; ++i) {
      ok = t.Double(target.spread[i]) && std::isfinite(target.spread[i]);
    }
    if (ok) {
      target.name = BoundedName(target.name);
      out.target = std::move(target);
      out.targetAccepted = true;
      p = t.Position();
    }
  }

  if (out.targetAccepted) {
    std::int32_t value = 0;
    if (ReadValueSection(r, p, kResolutionTag, kMaxResolution, value)) {
      out.resolution = value;
    }
    if (ReadValueSection(r, p, kLoudnessViewTag, 1, value)) {
      out.integratedView = value == 1;
      if (ReadValueSection(r, p, kFactoryFlagTag, 1, value)) {
        out.factoryPreset = value == 1;
      }
    }
  }
  out.position = static_cast<int>(p);
  return out;
}

}  // namespace ondivale::userfiles
