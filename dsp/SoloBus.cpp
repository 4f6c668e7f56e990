#include "dsp/SoloBus.h"

#include <new>

namespace chstrip {

SoloBus& SoloBus::Get() {
    // Never destroyed (strips may go away during static destruction) and never
    // heap-allocated (first use may be on the audio thread).
    alignas(SoloBus) static unsigned char storage[sizeof(SoloBus)];
    static SoloBus* bus = new (storage) SoloBus;
    return *bus;
}

}  // namespace chstrip
