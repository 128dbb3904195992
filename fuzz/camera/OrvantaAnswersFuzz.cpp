// fuzz_orvanta_answers: the command protocol fed with device answers (status bytes, announced counts).
#include "OrvantaAnswers.h"

namespace {
volatile uint64_t Sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sink = RunOrvantaAnswers(data, size);
    return 0;
}
