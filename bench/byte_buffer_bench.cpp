// Streams bytes through a connection-sized buffer the way the server does:
// append a chunk, find the end of the header, consume what was parsed.
#include "base/byte_buffer.h"

#include <benchmark/benchmark.h>

#include <string>

static void BM_StreamThroughBuffer(benchmark::State& state) {
    const unsigned int chunk = static_cast<unsigned int>(state.range(0));
    std::string data(chunk, 'x');
    data.replace(chunk / 2, 4, "\r\n\r\n");
    TQInputStreamBinary buffer(8192);
    for (auto _ : state) {
        buffer.AddChars(data.data(), chunk);
        int end = buffer.FindPattern("\r\n\r\n", 4, 0);
        benchmark::DoNotOptimize(end);
        buffer.RemoveNBytes(buffer.length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunk);
}
BENCHMARK(BM_StreamThroughBuffer)->Arg(512)->Arg(8192)->Arg(65536)->Arg(1 << 20);

static void BM_AppendBytewise(benchmark::State& state) {
    for (auto _ : state) {
        TQInputStreamBinary buffer(8192);
        for (int i = 0; i < 100000; ++i)
            buffer += static_cast<char>(i);
        benchmark::DoNotOptimize(buffer.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_AppendBytewise);
