// Cost of a secure request on a new loopback connection with a one-certificate CA file (0) and with the
// whole system bundle (1): the authorities are parsed once, so both should cost about the same.
#include "engine/net/Http.h"
#include "engine/net/LoopbackTlsServer.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

void BM_NewConnectionByCaFileSize(benchmark::State& state) {
  engine::net::LoopbackTlsServer server;
  if (!server.Ok()) return state.SkipWithError(server.error().c_str());
  server.Routes().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  // One request a connection, so every request makes a new TLS session.
  server.Routes().set_keep_alive_max_count(1);
  if (!server.Start()) return state.SkipWithError(server.error().c_str());
  // The system bundle plus ours: about as large as a CA file gets.
  const std::string bundle = (server.Folder() / "bundle.pem").string();
  {
    std::ofstream out(bundle);
    out << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf()
        << std::ifstream(server.CaFile()).rdbuf();
  }
  auto& http = engine::net::HttpService::Instance();
  http.SetCaFile(state.range(0) == 0 ? server.CaFile() : bundle);
  for (auto _ : state) {
    bool done = false;
    long status = 0;
    engine::net::HttpRequest request;
    request.url = server.Url("/ping");
    http.Send(request, [&](const engine::net::HttpResponse& r) {
      done = true;
      status = r.status;
    });
    while (!done) http.Poll();
    if (status != 200) return state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_NewConnectionByCaFileSize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
