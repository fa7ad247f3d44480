#include "app/qt_desktop.h"
#include "app/running_mutex.h"
#include "app/system_proxy.h"
#include "extractor/yt_dlp_command.h"
#include "stream/blocking_http.h"
#include "stream/site_config.h"
#include "stream/stream_backend.h"
#include "support/loopback_http_server.h"
#include "tool_update/release_client.h"
#include "tool_update/release_source.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstring>
#include <optional>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The path Explorer takes from the text after "/select,": up to the closing quote when quoted, otherwise
// up to the first comma (Explorer's own rule, which splits "Título,2024.mp4").
QString path_explorer_reads(const QString& command_line) {
    const QString prefix = QStringLiteral("/select,");
    if (!command_line.startsWith(prefix)) {
        return {};
    }
    const QString rest = command_line.mid(prefix.size()).trimmed();
    if (rest.startsWith(u'"')) {
        const qsizetype end = rest.indexOf(u'"', 1);
        return end < 0 ? QString() : rest.mid(1, end - 1);
    }
    return rest.section(u',', 0, 0);
}

#ifdef Q_OS_WIN
bool mutex_exists(const QString& name) {
    HANDLE handle = OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
    if (handle == nullptr) {
        return false;
    }
    CloseHandle(handle);
    return true;
}
#endif

// The system's proxy set to 127.0.0.1:`port` while this lives, as a user sets it: on Windows in the Internet
// settings (the connection blob WinHTTP and Qt read, and the two values Internet Options writes beside it),
// elsewhere in the variables. What was there before comes back afterwards.
class SystemProxySetting final {
public:
    explicit SystemProxySetting(quint16 port) {
        const QByteArray server = "127.0.0.1:" + QByteArray::number(port);
#ifdef Q_OS_WIN
        RegCreateKeyExW(HKEY_CURRENT_USER, SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &settings_, nullptr);
        RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &connections_,
                        nullptr);
        // Version 0x46, a counter, then the flags (direct and a proxy), each string after its length.
        QByteArray blob;
        const auto add_dword = [&blob](quint32 value) { blob.append(reinterpret_cast<const char*>(&value), 4); };
        add_dword(0x46);
        add_dword(1);
        add_dword(0x1 | 0x2);
        add_dword(quint32(server.size()));
        blob += server;
        add_dword(0);  // no bypass list
        add_dword(0);  // no script
        blob += QByteArray(32, '\0');
        set(connections_, L"DefaultConnectionSettings", REG_BINARY, blob);
        const quint32 enabled = 1;
        set(settings_, L"ProxyEnable", REG_DWORD, QByteArray(reinterpret_cast<const char*>(&enabled), 4));
        const std::wstring wide = QString::fromLatin1(server).toStdWString();
        set(settings_, L"ProxyServer", REG_SZ,
            QByteArray(reinterpret_cast<const char*>(wide.c_str()), qsizetype((wide.size() + 1) * sizeof(wchar_t))));
#else
        for (const char* name : {"https_proxy", "http_proxy", "no_proxy"}) {
            saved_variables_.push_back({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        }
        qputenv("https_proxy", "http://" + server);
        qputenv("http_proxy", "http://" + server);
        qunsetenv("no_proxy");
#endif
    }

    ~SystemProxySetting() {
#ifdef Q_OS_WIN
        for (auto it = saved_values_.rbegin(); it != saved_values_.rend(); ++it) {
            if (it->value) {
                RegSetValueExW(it->key, it->name, 0, it->type, reinterpret_cast<const BYTE*>(it->value->constData()),
                               DWORD(it->value->size()));
            } else {
                RegDeleteValueW(it->key, it->name);
            }
        }
        RegCloseKey(connections_);
        RegCloseKey(settings_);
#else
        for (const auto& [name, value] : saved_variables_) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
#endif
    }
    Q_DISABLE_COPY_MOVE(SystemProxySetting)

private:
#ifdef Q_OS_WIN
    static constexpr const wchar_t* SETTINGS_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    static constexpr const wchar_t* CONNECTIONS_KEY =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    struct SavedValue {
        HKEY key;
        const wchar_t* name;
        DWORD type;
        std::optional<QByteArray> value;
    };

    void set(HKEY key, const wchar_t* name, DWORD type, const QByteArray& value) {
        DWORD old_type = 0;
        DWORD size = 0;
        SavedValue saved{key, name, type, std::nullopt};
        if (RegQueryValueExW(key, name, nullptr, &old_type, nullptr, &size) == ERROR_SUCCESS) {
            QByteArray old(qsizetype(size), '\0');
            RegQueryValueExW(key, name, nullptr, &old_type, reinterpret_cast<BYTE*>(old.data()), &size);
            saved = {key, name, old_type, old};
        }
        saved_values_.push_back(saved);
        RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.constData()), DWORD(value.size()));
    }

    HKEY settings_ = nullptr;
    HKEY connections_ = nullptr;
    std::vector<SavedValue> saved_values_;
#else
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_variables_;
#endif
};

}  // namespace

// What the program shows Windows: the file Explorer is asked to select, and the mark the installer looks for.
class TestWindowsIntegration final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void explorer_selects_the_whole_file_name_data();
    void explorer_selects_the_whole_file_name();
    void the_installer_sees_the_program_only_while_it_runs();
    void every_connection_goes_through_the_systems_proxy();
};

void TestWindowsIntegration::explorer_selects_the_whole_file_name_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("a comma and no blank") << QStringLiteral("Título,2024.mp4");
    QTest::newRow("a comma and a blank") << QStringLiteral("Parte 1, Parte 2.mp3");
    QTest::newRow("a comma first") << QStringLiteral(",início.mp3");
    QTest::newRow("a plain name") << QStringLiteral("Canção.mp3");
}

void TestWindowsIntegration::explorer_selects_the_whole_file_name() {
    QFETCH(QString, name);
    QTemporaryDir folder;
    const QString file = QDir(folder.path()).filePath(name);
    QCOMPARE(path_explorer_reads(explorer_select_command_line(file)), QDir::toNativeSeparators(file));
}

void TestWindowsIntegration::the_installer_sees_the_program_only_while_it_runs() {
#ifdef Q_OS_WIN
    // A name of this run's own, so a program running beside the tests changes nothing.
    const QString name = QStringLiteral("Local\\VostrelTubeTest-") + QUuid::createUuid().toString(QUuid::Id128);
    QVERIFY(!mutex_exists(name));
    {
        const RunningMutex running(name);
        QVERIFY(mutex_exists(name));
    }
    QVERIFY(!mutex_exists(name));
#else
    QSKIP("the mutex exists only on Windows");
#endif
}

// The built-in client, the release fetch and yt-dlp all take the proxy the user set for the system; the
// stand-in proxy on loopback refuses every tunnel, so nothing gets further, and it records what it was asked.
void TestWindowsIntegration::every_connection_goes_through_the_systems_proxy() {
    LoopbackHttpServer proxy([](const HttpRequest&) { return HttpResponse::text(403, "no"); });
    const SystemProxySetting setting(proxy.port());
    use_system_proxy();

    const SiteConfig site = shipped_site_config();
    BlockingHttp client(site, [] { return false; });
    QVERIFY_THROWS_EXCEPTION(StreamBackendError, client.post(site.player_endpoint, {}, "{}", 1024));
    const ReleaseSource release = shipped_yt_dlp_source();
    ReleaseClient release_client(release, ToolFetchPolicy{}, JobHooks{[] { return false; }});
    QVERIFY_THROWS_EXCEPTION(std::exception, release_client.fetch(release.sums(), 1024));

    QStringList tunnels;
    for (const HttpRequest& request : proxy.requests()) {
        tunnels << QString::fromLatin1(request.method + ' ' + request.path);
    }
    const QString site_tunnel = QStringLiteral("CONNECT ") + site.player_endpoint.host() + QStringLiteral(":443");
    const QString release_tunnel = QStringLiteral("CONNECT ") + release.folder.host() + QStringLiteral(":443");
    QVERIFY2(tunnels.contains(site_tunnel) && tunnels.contains(release_tunnel), qPrintable(tunnels.join(u", ")));

    const QString link = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");
    const QString expected = QStringLiteral("http://127.0.0.1:") + QString::number(proxy.port());
    QCOMPARE(system_proxy_for(link), expected);
    ExtractorTools tools;
    tools.proxy_for = system_proxy_for;
    const QStringList arguments = yt_dlp_arguments({}, tools, link);
    QCOMPARE(arguments.value(arguments.indexOf(QStringLiteral("--proxy")) + 1), expected);
}

QTEST_GUILESS_MAIN(TestWindowsIntegration)
#include "test_windows_integration.moc"
