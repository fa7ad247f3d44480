/*
 * Turns a caught exception into log text or a Failure: a TextError hands over what it carries,
 * while others are built from what().
 */
#include "text_error.h"

namespace {
constexpr char16_t PROGRAM_FAULT[] =
    u"ocorreu um erro interno do programa; tente de novo e, se continuar, instale a última versão do "
    u"Vostrel-Tube Downloader";
}  // namespace

QString failure_text(const std::exception& failure) {
    // Comes first because a TextError's what() is UTF-8, which the local 8-bit decoding below
    // could garble.
    if (const auto* own = dynamic_cast<const TextError*>(&failure)) {
        return own->text();
    }
    return QString::fromLocal8Bit(failure.what());
}

Failure failure_of(const std::exception& failure) {
    if (const auto* own = dynamic_cast<const TextError*>(&failure)) {
        return own->failure();
    }
    return failure_from_words(FailureKind::program, PROGRAM_FAULT, QString::fromLocal8Bit(failure.what()));
}
