// Costs on every library boundary: format checks of key-sized texts, and building an exception while the
// logger's level keeps the throw-time record off (the common case in production).

#include "common/exceptions/reverizexception.h"
#include "common/typechecks.h"

#include <benchmark/benchmark.h>

namespace {

QString pemText()
{
    QString body;
    for (int line = 0; line < 50; ++line)
        body += QString(64, QLatin1Char('A')) + QLatin1Char('\n');
    return QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\n") + body
        + QStringLiteral("-----END RSA PRIVATE KEY-----\n");
}

void BM_IsPEM(benchmark::State& state)
{
    const QString type = QStringLiteral("RSA PRIVATE KEY");
    const QString text = pemText();
    for (auto _ : state)
        benchmark::DoNotOptimize(TypeChecks::isPEM(type, text));
}
BENCHMARK(BM_IsPEM);

void BM_IsBase64(benchmark::State& state)
{
    const QString text(4096, QLatin1Char('A'));
    for (auto _ : state)
        benchmark::DoNotOptimize(TypeChecks::isBase64(text));
}
BENCHMARK(BM_IsBase64);

void BM_CodedExceptionWithLoggingOff(benchmark::State& state)
{
    for (auto _ : state) {
        JsonMemberMissingException e(QStringLiteral("ReverizRSA"), QStringLiteral("keyowner"), REVERIZ_HERE);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_CodedExceptionWithLoggingOff);

} // namespace

BENCHMARK_MAIN();
