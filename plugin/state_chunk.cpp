#include "plugin/ondivale.h"

namespace ondivale {

// The plain parameter form until the tagged state chunk is in place.
bool Ondivale::SerializeState(iplug::IByteChunk& chunk) const { return SerializeParams(chunk); }

int Ondivale::UnserializeState(const iplug::IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }

}  // namespace ondivale
