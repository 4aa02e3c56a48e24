#pragma once

// Points the program's data folder at a folder of the test's choosing.

#include <QByteArray>
#include <QString>

#include <optional>

// Sets TORVANE_DATA_DIR for the object's lifetime and restores it after.
class ScopedDataFolder
{
public:
    explicit ScopedDataFolder(const QString& folder)
    {
        if (qEnvironmentVariableIsSet("TORVANE_DATA_DIR"))
            previous = qgetenv("TORVANE_DATA_DIR");
        qputenv("TORVANE_DATA_DIR", folder.toUtf8());
    }
    ~ScopedDataFolder()
    {
        if (previous)
            qputenv("TORVANE_DATA_DIR", *previous);
        else
            qunsetenv("TORVANE_DATA_DIR");
    }
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;

private:
    std::optional<QByteArray> previous;
};
