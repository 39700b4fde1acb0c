#pragma once

#include "app/AutostartEntry.h"
#include "common/QuorError.h"
#include "dictation/HotKey.h"
#include "platform/AudioSources.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppSettings;
class DictationCoordinator;
class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The recogniser's model files as the settings window sees them.
struct ModelFiles
{
    // The published names of the models installed, in the recogniser's search order.
    std::function<QStringList()> installed;
    // The file of the model named, or why there is none and how to get it.
    std::function<Result<QString>(const QString& name)> lookup;
    // How long the recogniser typically takes with the model named, on this computer, or
    // "not yet measured"; unset shows nothing.
    std::function<QString(const QString& name)> typicalWait;
};

// The settings window: the hot key (grabbed as soon as it is chosen, the old one kept until
// the new one works), the recogniser's language, start at login, the model with its file, and
// whether the recogniser may use the graphics card.
// Main thread only.
//
// Named child widgets for tests: "hotKeyEdit", "defaultHotKeyButton", "hotKeyStatus",
// "languageBox", "autostartBox", "autostartStatus", "modelBox", "modelPath", "modelHint",
// "shortWindowBox", "gpuBox", "addBindingButton", "copyBindingButton", "bindingNote",
// "translateBox", "translateNote", "microphoneBox", "microphoneLevel", "microphoneStatus",
// "vocabularyEdit", "vocabularyNote", "soundsBox", "recentBox".
class SettingsWindowController : public QObject
{
    Q_OBJECT

public:
    // `models` is the recogniser's own search for its model files.
    SettingsWindowController(AppSettings& settings, DictationCoordinator& dictation,
                             AutostartEntry autostart, ModelFiles models,
                             QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // After a new hot key took effect (the menu and onboarding name it).
    std::function<void()> onHotKeyChanged;
    // After another model was chosen (its file can be read ahead of the next dictation).
    std::function<void()> onModelChanged;
    // After the microphone, the sounds or the recent dictations were switched: the settings
    // hold the new choice.
    std::function<void()> onDictationOptionsChanged;

    // The sound server's inputs for the microphone list and its level meter; without them
    // only the system default is offered.
    void setAudioSources(std::unique_ptr<AudioSourceBackend> sources);

    // Reads everything afresh, shows the window and raises it.
    void showWindow();
    void close();
    bool isVisible() const;
    QWidget* window() const;
    // Puts the key editor in recording mode: the next key pressed becomes the hot key.
    void focusHotKey();

    // The actions behind the controls (public for tests). Each shows its outcome in place.
    // Returns why the key was not taken, if it was not.
    std::optional<QString> chooseHotKey(QKeyCombination combination);
    void chooseLanguage(const QString& code);
    void setStartAtLogin(bool enabled);
    void chooseModel(const QString& name);
    void setShortWindow(bool enabled);
    void chooseGpu(bool enabled);
    // Where the compositor's IPC is reachable (sway, Hyprland): adds the hot key's bindings to
    // it for the session, and copies their lines for the configuration file.
    void addBindingNow();
    void copyBindingLines();
    // Empty name: the system default.
    void chooseMicrophone(const QString& name, const QString& description);
    void setVocabulary(const QString& text);
    void setTranslate(bool enabled);
    void setSounds(bool enabled);
    void setRecentDictations(bool enabled);

    // Brings every control in line with the settings, the key in use and the model lookup.
    void render();

private:
    static constexpr int windowWidth = 560;

    void buildUI();
    void fitToContent();
    void showHotKeyStatus(const QString& text, bool problem);
    void keyEdited();
    void renderModel();
    void renderRuntimeBinding();
    void buildOptionSections(QVBoxLayout* layout,
                             const std::function<void(const QString&)>& heading);
    void renderOptions();
    void renderMicrophones();
    void renderVocabularyNote();
    // The level meter runs while the window shows, on the chosen source.
    void startMeter();
    void stopMeter();
    bool eventFilter(QObject* watched, QEvent* event) override;

    AppSettings& m_settings;
    DictationCoordinator& m_dictation;
    AutostartEntry m_autostart;
    ModelFiles m_models;

    std::unique_ptr<QWidget> m_window;
    QKeySequenceEdit* m_hotKeyEdit = nullptr;
    QPushButton* m_defaultHotKeyButton = nullptr;
    QLabel* m_hotKeyStatus = nullptr;
    QPushButton* m_addBindingButton = nullptr;
    QPushButton* m_copyBindingButton = nullptr;
    QLabel* m_bindingNote = nullptr;
    QComboBox* m_languageBox = nullptr;
    QCheckBox* m_autostartBox = nullptr;
    QLabel* m_autostartStatus = nullptr;
    QComboBox* m_modelBox = nullptr;
    QLabel* m_modelPath = nullptr;
    QLabel* m_modelHint = nullptr;
    QCheckBox* m_shortWindowBox = nullptr;
    QCheckBox* m_gpuBox = nullptr;
    QCheckBox* m_translateBox = nullptr;
    QLabel* m_translateNote = nullptr;
    QComboBox* m_microphoneBox = nullptr;
    QProgressBar* m_microphoneLevel = nullptr;
    QLabel* m_microphoneStatus = nullptr;
    QPlainTextEdit* m_vocabularyEdit = nullptr;
    QLabel* m_vocabularyNote = nullptr;
    QCheckBox* m_soundsBox = nullptr;
    QCheckBox* m_recentBox = nullptr;
    std::unique_ptr<AudioSourceBackend> m_sources;
    std::unique_ptr<AudioLevelMeter> m_meter;
    // The inputs as last listed; empty until the server answered.
    std::vector<AudioSource> m_sourceList;
    bool m_rendering = false;
};
