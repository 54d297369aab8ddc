/*
 * Runs command-line tools for the export tests and turns their output into values to compare.
 * probeMovie and decodeMovie both go through runTool, the first parsing ffprobe's JSON, the second
 * passing on ffmpeg's raw frames. ffprobe and ffmpeg must be on the search path.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace cardenor {

struct ToolRun {
    // Stays −1 when the program did not start, ran too long or crashed, so a check for 0 covers
    // those cases too.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // Also false when the program could not be started; the output is then left empty.
    if (!process.waitForFinished(60000)) return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// ffprobe's reading of a movie's first video stream and container.
struct MovieProbe {
    QString codec, brand;
    int width = 0, height = 0, frames = 0;
    double duration = 0;
    QJsonObject formatTags;
};

inline std::optional<MovieProbe> probeMovie(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
                                {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                 "stream=codec_name,width,height,nb_read_frames:format=duration:format_tags", "-of",
                                 "json", path});
    if (run.exitCode != 0) return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(run.out).object();
    // Without a video stream this is an empty object, and the fields below become empty or 0.
    const QJsonObject stream = root.value("streams").toArray().at(0).toObject();
    const QJsonObject format = root.value("format").toObject();
    MovieProbe probe;
    probe.codec = stream.value("codec_name").toString();
    probe.width = stream.value("width").toInt();
    probe.height = stream.value("height").toInt();
    // ffprobe writes this count and the duration as JSON strings, so they are read as text first;
    // toInt on the value itself would give 0.
    probe.frames = stream.value("nb_read_frames").toString().toInt();
    probe.duration = format.value("duration").toString().toDouble();
    probe.formatTags = format.value("tags").toObject();
    probe.brand = probe.formatTags.value("major_brand").toString();
    return probe;
}

// The movie's frames decoded to RGB24, one after another.
inline QByteArray decodeMovie(const QString& path)
{
    // The exit code is dropped, so a failed run shows only as too few bytes; check the size before
    // reading pixels.
    return runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"})
        .out;
}

}  // namespace cardenor
