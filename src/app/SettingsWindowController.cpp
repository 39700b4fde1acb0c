/*
 * Builds and drives the settings window. buildUI creates every widget once and connects its change
 * signal to a handler. render() then copies the state of AppSettings, the dictation coordinator,
 * the autostart entry and the model files into the widgets. While it runs, m_rendering is set, so
 * the change signals this raises are ignored. Each handler writes one setting, logs it, renders
 * again and calls the matching optional callback. Show and Hide events on the window start and
 * stop the microphone level meter. A Show event also asks for the input list, which arrives later
 * through postTask.
 */
#include "app/SettingsWindowController.h"

#include "app/AppSettings.h"
#include "common/DebugLog.h"
#include "common/MainThreadTask.h"
#include "dictation/DictationCoordinator.h"
#include "dictation/WhisperCLITranscriber.h"
#include "dictation/WhisperLanguages.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

// Notes wrap and can be selected with the mouse, so paths and messages can be copied out of them.
QLabel* makeNote(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A problem turns the text a fixed dark red; otherwise the label takes its parent's text colour
// again, which undoes an earlier red. The label must have a parent widget.
void markProblem(QLabel* label, bool problem)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     problem ? QColor(0xb0, 0x2a, 0x1e)
                             : label->parentWidget()->palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

} // namespace

SettingsWindowController::SettingsWindowController(AppSettings& settings,
                                                   DictationCoordinator& dictation,
                                                   AutostartEntry autostart, ModelFiles models,
                                                   QObject* parent)
    : QObject(parent), m_settings(settings), m_dictation(dictation),
      m_autostart(std::move(autostart)), m_models(std::move(models))
{
    buildUI();
}

SettingsWindowController::~SettingsWindowController()
{
    // The key editor reports "editing finished" when it loses focus, also while the window
    // is torn down: nothing may answer it then.
    m_hotKeyEdit->disconnect(this);
    m_vocabularyEdit->disconnect(this);
    // The meter is released before the window, since its posted updates write to the level bar
    // that the window owns.
    m_meter.reset();
    m_window.reset();
}

void SettingsWindowController::buildUI()
{
    // The window has no parent: this controller owns it through m_window, and every widget below
    // is a child of root.
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("settingsWindow"));
    m_window->setWindowTitle(QStringLiteral("Wendlo Settings"));
    QWidget* root = m_window.get();

    // One section per setting, notes the whole width of the window: they wrap, and the
    // window grows to show them whole (see fitToContent).
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(6);
    // Adds 12 pixels of space before every heading but the first, which it recognises because the
    // layout is still empty.
    const auto heading = [&](const QString& text) {
        auto* label = new QLabel(text, root);
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
        if (layout->count() > 0)
            layout->addSpacing(12);
        layout->addWidget(label);
    };

    heading(QStringLiteral("Hot key"));
    auto* hotKeyRow = new QHBoxLayout;
    m_hotKeyEdit = new QKeySequenceEdit(root);
    m_hotKeyEdit->setObjectName(QStringLiteral("hotKeyEdit"));
    m_hotKeyEdit->setToolTip(QStringLiteral("Click, then press the keys you want to hold"));
    m_defaultHotKeyButton =
        new QPushButton(QStringLiteral("Use %1").arg(HotKey::standard().displayText()), root);
    m_defaultHotKeyButton->setObjectName(QStringLiteral("defaultHotKeyButton"));
    hotKeyRow->addWidget(m_hotKeyEdit, 1);
    hotKeyRow->addWidget(m_defaultHotKeyButton);
    layout->addLayout(hotKeyRow);
    m_hotKeyStatus = makeNote(QStringLiteral("hotKeyStatus"), root);
    layout->addWidget(m_hotKeyStatus);
    auto* bindingRow = new QHBoxLayout;
    m_addBindingButton = new QPushButton(root);
    m_addBindingButton->setObjectName(QStringLiteral("addBindingButton"));
    m_copyBindingButton = new QPushButton(QStringLiteral("Copy"), root);
    m_copyBindingButton->setObjectName(QStringLiteral("copyBindingButton"));
    m_copyBindingButton->setToolTip(QStringLiteral("Copy the lines for the configuration file"));
    bindingRow->addWidget(m_addBindingButton);
    bindingRow->addWidget(m_copyBindingButton);
    bindingRow->addStretch(1);
    layout->addLayout(bindingRow);
    m_bindingNote = makeNote(QStringLiteral("bindingNote"), root);
    layout->addWidget(m_bindingNote);

    heading(QStringLiteral("Language"));
    m_languageBox = new QComboBox(root);
    m_languageBox->setObjectName(QStringLiteral("languageBox"));
    // Empty item data stands for the recogniser's default, and the second item carries the
    // automatic code. The languages follow, sorted by display name rather than by table order,
    // with their codes as data.
    m_languageBox->addItem(QStringLiteral("Recogniser default (English)"), QString());
    m_languageBox->addItem(QStringLiteral("Automatic (detect the language)"),
                           WhisperLanguages::automatic);
    std::vector<WhisperLanguages::Language> byName(WhisperLanguages::all().begin(),
                                                   WhisperLanguages::all().end());
    std::sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) {
        return QString::fromLatin1(a.name) < QString::fromLatin1(b.name);
    });
    for (const WhisperLanguages::Language& language : byName)
        m_languageBox->addItem(QString::fromLatin1(language.name),
                               QString::fromLatin1(language.code));
    layout->addWidget(m_languageBox);

    heading(QStringLiteral("Start at login"));
    m_autostartBox = new QCheckBox(QStringLiteral("Start Wendlo when you log in"), root);
    m_autostartBox->setObjectName(QStringLiteral("autostartBox"));
    layout->addWidget(m_autostartBox);
    m_autostartStatus = makeNote(QStringLiteral("autostartStatus"), root);
    layout->addWidget(m_autostartStatus);

    heading(QStringLiteral("Speech model"));
    m_modelBox = new QComboBox(root);
    m_modelBox->setObjectName(QStringLiteral("modelBox"));
    layout->addWidget(m_modelBox);
    m_modelPath = makeNote(QStringLiteral("modelPath"), root);
    layout->addWidget(m_modelPath);
    m_modelHint = makeNote(QStringLiteral("modelHint"), root);
    layout->addWidget(m_modelHint);
    m_shortWindowBox =
        new QCheckBox(QStringLiteral("Faster recognition of short dictations"), root);
    m_shortWindowBox->setObjectName(QStringLiteral("shortWindowBox"));
    m_shortWindowBox->setToolTip(QStringLiteral(
        "Listens to only as much audio as you spoke. Off: the recogniser always hears a "
        "30-second window, as before."));
    layout->addWidget(m_shortWindowBox);
    m_gpuBox = new QCheckBox(QStringLiteral("Use the graphics card when there is one"), root);
    m_gpuBox->setObjectName(QStringLiteral("gpuBox"));
    m_gpuBox->setToolTip(QStringLiteral("Off: the speech model always runs on the processor"));
    layout->addWidget(m_gpuBox);

    buildOptionSections(layout, heading);

    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), root);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    // The first size is the fixed width, at the height the layout needs with the notes still
    // empty; fitToContent grows it once texts are set.
    m_window->resize(windowWidth, layout->totalHeightForWidth(windowWidth));

    connect(m_hotKeyEdit, &QKeySequenceEdit::editingFinished, this,
            &SettingsWindowController::keyEdited);
    connect(m_defaultHotKeyButton, &QPushButton::clicked, this,
            [this] { chooseHotKey(HotKey::standard().combination()); });
    // Every change handler is skipped while render() sets the widgets, so refreshing the view
    // never writes a setting back.
    connect(m_languageBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_rendering)
            chooseLanguage(m_languageBox->itemData(index).toString());
    });
    // clear() during renderModel reports index -1; the check keeps an empty name from being chosen
    // as a model.
    connect(m_modelBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_rendering && index >= 0)
            chooseModel(m_modelBox->itemData(index).toString());
    });
    connect(m_shortWindowBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_rendering)
            setShortWindow(checked);
    });
    connect(m_autostartBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_rendering)
            setStartAtLogin(checked);
    });
    connect(m_gpuBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_rendering)
            chooseGpu(checked);
    });
    connect(closeButton, &QPushButton::clicked, this, &SettingsWindowController::close);
    connect(m_addBindingButton, &QPushButton::clicked, this,
            &SettingsWindowController::addBindingNow);
    connect(m_copyBindingButton, &QPushButton::clicked, this,
            &SettingsWindowController::copyBindingLines);
}

void SettingsWindowController::render()
{
    // m_rendering stays set until every widget holds its value, and it is cleared before
    // fitToContent, which changes no values.
    m_rendering = true;
    const HotKey key = m_dictation.hotKey();
    m_hotKeyEdit->setKeySequence(QKeySequence(key.combination()));
    // Qt writes the logo key as "Meta+D"; everywhere else the user reads "Super + D".
    if (auto* text = m_hotKeyEdit->findChild<QLineEdit*>())
        text->setText(key.displayText());
    // The first case that applies wins: a problem, a compositor binding, a trigger chosen by the
    // desktop, an override from the environment, and then the plain hint.
    if (const std::optional<QString> problem = m_dictation.hotKeyProblem())
        showHotKeyStatus(*problem, true);
    else if (const std::optional<QString> binding = m_dictation.hotKeyBinding())
        showHotKeyStatus(QStringLiteral("%1 is bound in the compositor on this desktop, not by "
                                        "Wendlo. ")
                                 .arg(key.displayText()) +
                             *binding,
                         false);
    else if (m_dictation.desktopChoseHotKeyTrigger())
        showHotKeyStatus(QStringLiteral("Hold %1 to dictate: the desktop's shortcut settings "
                                        "chose it. %2 stays the key Wendlo asks for.")
                             .arg(m_dictation.hotKeyText(), key.displayText()),
                         false);
    else if (m_settings.hotKeyFromEnvironment())
        showHotKeyStatus(QStringLiteral("Hold %1 to dictate. WENDLO_HOTKEY chose it for this "
                                        "run; a key chosen here is kept for the next.")
                             .arg(key.displayText()),
                         false);
    else
        showHotKeyStatus(QStringLiteral("Hold %1 to dictate.").arg(key.displayText()), false);

    // findData gives -1 for a stored code that is not listed; std::max turns that into item 0, the
    // recogniser default.
    const int languageIndex = m_languageBox->findData(m_settings.language());
    m_languageBox->setCurrentIndex(std::max(0, languageIndex));

    m_autostartBox->setChecked(m_autostart.isEnabled());
    m_autostartStatus->setText(m_autostart.isEnabled()
                                   ? QStringLiteral("Starts from %1").arg(m_autostart.path())
                                   : QString());
    // An empty note is hidden so that it leaves no gap in the layout.
    m_autostartStatus->setVisible(!m_autostartStatus->text().isEmpty());
    markProblem(m_autostartStatus, false);

    renderRuntimeBinding();
    renderModel();
    m_gpuBox->setChecked(m_settings.useGpu());
    renderOptions();
    m_rendering = false;
    fitToContent();
}

void SettingsWindowController::renderRuntimeBinding()
{
    using Stage = HotKeyController::RuntimeBinding::Stage;
    // No runtime binding is offered while the hot key has a problem, so the buttons and the note
    // are hidden then.
    const std::optional<HotKeyController::RuntimeBinding> offer =
        m_dictation.hotKeyProblem() ? std::nullopt : m_dictation.hotKeyRuntimeBinding();
    m_addBindingButton->setVisible(offer.has_value());
    m_copyBindingButton->setVisible(offer.has_value());
    m_bindingNote->setVisible(offer.has_value());
    if (!offer)
        return;
    m_addBindingButton->setText(QStringLiteral("Add to %1 now").arg(offer->binding.compositor));
    // The button stays disabled while a binding is being added, so it cannot be started twice.
    m_addBindingButton->setEnabled(offer->stage != Stage::Adding);
    m_bindingNote->setText(offer->note);
    markProblem(m_bindingNote, offer->stage == Stage::Failed);
}

void SettingsWindowController::addBindingNow()
{
    m_dictation.addHotKeyRuntimeBinding();
    // Rendering right away shows the binding's new stage and note.
    render();
}

void SettingsWindowController::copyBindingLines()
{
    // The lines are joined one per line with a closing newline, so pasted text ends on a full
    // line.
    if (const auto offer = m_dictation.hotKeyRuntimeBinding())
        QGuiApplication::clipboard()->setText(offer->binding.lines.join(QLatin1Char('\n')) +
                                              QLatin1Char('\n'));
}

void SettingsWindowController::renderModel()
{
    const QString chosen = m_settings.model();
    // When no installed-models function is set, the list is empty and only the chosen model
    // appears, marked not found.
    QStringList names = m_models.installed ? m_models.installed() : QStringList();
    const bool chosenInstalled = names.contains(chosen);
    m_modelBox->clear();
    for (const QString& name : names) {
        const QString wait = m_models.typicalWait ? m_models.typicalWait(name) : QString();
        // The label may carry the typical wait after a dash, but the item data stays the bare
        // name, so chooseModel and findData both work with names.
        m_modelBox->addItem(wait.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + wait, name);
    }
    // A chosen model that is gone stays chosen, so the user sees what dictation will miss.
    if (!chosenInstalled)
        m_modelBox->addItem(QStringLiteral("%1 (not found)").arg(chosen), chosen);
    // The chosen name is always in the box, either from the installed list or from the "not found"
    // entry added above.
    m_modelBox->setCurrentIndex(m_modelBox->findData(chosen));

    // When no lookup function is set, the result is an error, so the path shows "Not found" with
    // that message as the hint.
    const Result<QString> model =
        m_models.lookup ? m_models.lookup(chosen)
                        : Result<QString>(QuorError{QStringLiteral("No model lookup")});
    if (model) {
        m_modelPath->setText(model.value());
        m_modelHint->setText(QString());
        markProblem(m_modelPath, false);
    } else {
        // The recogniser's own message says where the model goes and what fetches it.
        m_modelPath->setText(QStringLiteral("Not found"));
        m_modelHint->setText(model.error().message);
        markProblem(m_modelPath, true);
    }
    // The hint shows only when the lookup failed with a message.
    m_modelHint->setVisible(!m_modelHint->text().isEmpty());
    m_shortWindowBox->setChecked(m_settings.shortWindow());
}

// activate() recomputes the layout for the new note texts before asking for its height. The window
// only grows: if it is 400 pixels high and the content needs 460 at its width, it becomes 460
// high; if the content needs 380, nothing changes.
void SettingsWindowController::fitToContent()
{
    // Wrapped notes need more height as they grow; the window never cuts them.
    QLayout* layout = m_window->layout();
    layout->activate();
    const int width = std::max(m_window->width(), windowWidth);
    const int height = layout->totalHeightForWidth(width);
    if (m_window->height() < height || m_window->width() < width)
        m_window->resize(width, std::max(m_window->height(), height));
}

void SettingsWindowController::showHotKeyStatus(const QString& text, bool problem)
{
    m_hotKeyStatus->setText(text);
    markProblem(m_hotKeyStatus, problem);
}

void SettingsWindowController::keyEdited()
{
    const QKeySequence sequence = m_hotKeyEdit->keySequence();
    // A cleared editor is not a key; render() puts the current hot key back into it.
    if (sequence.isEmpty()) {
        render();
        return;
    }
    // The editor records up to four chords; the first is the key the user pressed. It also
    // reports every loss of focus, unchanged or not.
    if (sequence[0] == m_dictation.hotKey().combination() && !m_dictation.hotKeyProblem())
        return;
    chooseHotKey(sequence[0]);
}

// Returns the failure message, or nothing when the key was taken. The setting is saved only after
// the coordinator accepted the key, so a rejected key is never stored.
std::optional<QString> SettingsWindowController::chooseHotKey(QKeyCombination combination)
{
    const HotKey previous = m_dictation.hotKey();
    const Result<HotKey> key = HotKey::fromCombination(combination);
    std::optional<QString> failure;
    if (!key)
        failure = QStringLiteral("That key cannot be the hot key: ") + key.error().message + '.';
    else
        failure = m_dictation.changeHotKey(key.value());
    if (failure) {
        // render() would show the unchanged key's own status, so the failure is written over it
        // afterwards, in red, naming the key still in use.
        render();
        showHotKeyStatus(*failure + QStringLiteral(" Still using %1.").arg(previous.displayText()),
                         true);
        fitToContent();
        return failure;
    }
    // Reached only when the key parsed and the coordinator accepted it.
    m_settings.setHotKey(key.value());
    render();
    if (onHotKeyChanged)
        onHotKeyChanged();
    return std::nullopt;
}

void SettingsWindowController::chooseLanguage(const QString& code)
{
    m_settings.setLanguage(code);
    DebugLog::write(QStringLiteral("language=") +
                    (code.isEmpty() ? QStringLiteral("default") : code));
    render();
}

void SettingsWindowController::chooseModel(const QString& name)
{
    m_settings.setModel(name);
    DebugLog::write(QStringLiteral("model=") + name);
    // Rendering again also refreshes the translation option, whose availability depends on the
    // model.
    render();
    if (onModelChanged)
        onModelChanged();
}

void SettingsWindowController::setShortWindow(bool enabled)
{
    m_settings.setShortWindow(enabled);
    DebugLog::write(QStringLiteral("faster short dictations=") + DebugLog::boolText(enabled));
    render();
}

void SettingsWindowController::chooseGpu(bool enabled)
{
    m_settings.setUseGpu(enabled);
    DebugLog::write(enabled ? QStringLiteral("gpu=on") : QStringLiteral("gpu=off"));
    render();
}

// render() resets the autostart note, so a failure message has to be set after it, or it would be
// wiped at once.
void SettingsWindowController::setStartAtLogin(bool enabled)
{
    const Failure failure = m_autostart.setEnabled(enabled);
    render();
    if (failure) {
        m_autostartStatus->setText(failure->message);
        m_autostartStatus->setVisible(true);
        markProblem(m_autostartStatus, true);
        fitToContent();
    }
}

void SettingsWindowController::showWindow()
{
    // Rendering before show() means the first frame already holds current values; show() then
    // reaches eventFilter, which starts the meter.
    render();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SettingsWindowController::focusHotKey()
{
    m_hotKeyEdit->setFocus(Qt::OtherFocusReason);
}

void SettingsWindowController::close()
{
    m_window->hide();
}

bool SettingsWindowController::isVisible() const
{
    return m_window->isVisible();
}

QWidget* SettingsWindowController::window() const
{
    return m_window.get();
}

// --- The dictation options: translation, microphone, words, sounds, recent dictations -------

void SettingsWindowController::buildOptionSections(
    QVBoxLayout* layout, const std::function<void(const QString&)>& heading)
{
    QWidget* root = m_window.get();

    m_translateBox = new QCheckBox(QStringLiteral("Translate into English"), root);
    m_translateBox->setObjectName(QStringLiteral("translateBox"));
    m_translateBox->setToolTip(QStringLiteral("Whatever language you speak, the text is "
                                              "English. Language above still names the "
                                              "language you speak."));
    layout->addWidget(m_translateBox);
    m_translateNote = makeNote(QStringLiteral("translateNote"), root);
    layout->addWidget(m_translateNote);

    heading(QStringLiteral("Microphone"));
    auto* microphoneRow = new QHBoxLayout;
    m_microphoneBox = new QComboBox(root);
    m_microphoneBox->setObjectName(QStringLiteral("microphoneBox"));
    m_microphoneLevel = new QProgressBar(root);
    m_microphoneLevel->setObjectName(QStringLiteral("microphoneLevel"));
    m_microphoneLevel->setRange(0, 100);
    m_microphoneLevel->setTextVisible(false);
    m_microphoneLevel->setFixedWidth(120);
    m_microphoneLevel->setAccessibleName(QStringLiteral("Microphone level"));
    microphoneRow->addWidget(m_microphoneBox, 1);
    microphoneRow->addWidget(m_microphoneLevel);
    layout->addLayout(microphoneRow);
    m_microphoneStatus = makeNote(QStringLiteral("microphoneStatus"), root);
    layout->addWidget(m_microphoneStatus);

    heading(QStringLiteral("Words Wendlo should know"));
    m_vocabularyEdit = new QPlainTextEdit(root);
    m_vocabularyEdit->setObjectName(QStringLiteral("vocabularyEdit"));
    m_vocabularyEdit->setPlaceholderText(
        QStringLiteral("Names, jargon and spellings, e.g. Siobhán, Kubernetes, PostgreSQL"));
    m_vocabularyEdit->setTabChangesFocus(true);
    // The box is three text lines tall plus 12 pixels for its frame and margins.
    m_vocabularyEdit->setFixedHeight(m_vocabularyEdit->fontMetrics().lineSpacing() * 3 + 12);
    layout->addWidget(m_vocabularyEdit);
    m_vocabularyNote = makeNote(QStringLiteral("vocabularyNote"), root);
    layout->addWidget(m_vocabularyNote);

    heading(QStringLiteral("While dictating"));
    m_soundsBox =
        new QCheckBox(QStringLiteral("Play a short sound when listening starts and stops"), root);
    m_soundsBox->setObjectName(QStringLiteral("soundsBox"));
    layout->addWidget(m_soundsBox);
    m_recentBox = new QCheckBox(
        QStringLiteral("Keep the last ten dictations under Recent in the tray menu"), root);
    m_recentBox->setObjectName(QStringLiteral("recentBox"));
    layout->addWidget(m_recentBox);
    QLabel* recentNote = makeNote(QStringLiteral("recentNote"), root);
    recentNote->setText(QStringLiteral("Kept in memory only: never written to disk, and "
                                       "forgotten when Wendlo quits."));
    layout->addWidget(recentNote);

    connect(m_translateBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_rendering)
            setTranslate(checked);
    });
    connect(m_microphoneBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The "not found" entry and the default entry have no match in m_sourceList; the stored
        // description is then kept rather than blanked.
        if (m_rendering || index < 0)
            return;
        const QString name = m_microphoneBox->itemData(index).toString();
        QString description;
        for (const AudioSource& source : m_sourceList) {
            if (source.name == name)
                description = source.description;
        }
        chooseMicrophone(name,
                         description.isEmpty() ? m_settings.microphoneDescription() : description);
    });
    // This fires on every keystroke; setVocabulary does not call render(), so the text and cursor
    // being edited stay untouched.
    connect(m_vocabularyEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_rendering)
            setVocabulary(m_vocabularyEdit->toPlainText());
    });
    connect(m_soundsBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_rendering)
            setSounds(checked);
    });
    connect(m_recentBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_rendering)
            setRecentDictations(checked);
    });
    // Show and Hide events of the window drive the meter and the input listing (see eventFilter).
    m_window->installEventFilter(this);
}

void SettingsWindowController::setAudioSources(std::unique_ptr<AudioSourceBackend> sources)
{
    // The old backend's meter is stopped before that backend is replaced, and the old list is
    // dropped until the next listing.
    stopMeter();
    m_sources = std::move(sources);
    m_sourceList.clear();
}

void SettingsWindowController::renderOptions()
{
    const QString model = m_settings.model();
    // Both the box and the note follow the model, so changing the model in chooseModel changes
    // which of the two shows.
    const bool canTranslate = WhisperCLITranscriber::canTranslate(model);
    m_translateBox->setChecked(m_settings.translate());
    m_translateBox->setVisible(canTranslate);
    m_translateNote->setText(
        canTranslate ? QString()
                     : QStringLiteral("Translation into English needs a model trained for it: "
                                      "%1 is not (English-only and turbo models cannot "
                                      "translate). Choose large-v3, medium or small to "
                                      "translate.")
                           .arg(model));
    m_translateNote->setVisible(!canTranslate);

    renderMicrophones();

    // The user's own text stays as typed; only a change from elsewhere replaces it.
    if (m_vocabularyEdit->toPlainText() != m_settings.vocabulary())
        m_vocabularyEdit->setPlainText(m_settings.vocabulary());
    renderVocabularyNote();

    m_soundsBox->setChecked(m_settings.sounds());
    m_recentBox->setChecked(m_settings.recentDictations());
}

void SettingsWindowController::renderMicrophones()
{
    // Called both inside render() and from the listing callback outside it; restoring the previous
    // flag keeps render()'s own flag set until render() ends.
    const bool wasRendering = std::exchange(m_rendering, true);
    const QString chosen = m_settings.microphone();
    m_microphoneBox->clear();
    m_microphoneBox->addItem(QStringLiteral("Default \u2014 follows the system"), QString());
    for (const AudioSource& source : m_sourceList)
        m_microphoneBox->addItem(source.description, source.name);
    const bool listed = !m_sourceList.empty();
    // A stored choice that is not listed gets its own entry. It is labelled "not found" only when
    // a list was obtained; without a list it may still be connected, so only its description
    // shows.
    if (!chosen.isEmpty() && m_microphoneBox->findData(chosen) < 0)
        m_microphoneBox->addItem(
            listed ? QStringLiteral("%1 (not found)").arg(m_settings.microphoneDescription())
                   : m_settings.microphoneDescription(),
            chosen);
    m_microphoneBox->setCurrentIndex(std::max(0, m_microphoneBox->findData(chosen)));
    // "Not connected" needs a real list that lacks the choice; with no backend at all, the note
    // says listing is impossible instead.
    if (listed && !chosen.isEmpty() &&
        std::none_of(m_sourceList.begin(), m_sourceList.end(),
                     [&](const AudioSource& source) { return source.name == chosen; }))
        m_microphoneStatus->setText(QStringLiteral("%1 is not connected: dictation records from "
                                                   "the default microphone until it is back.")
                                        .arg(m_settings.microphoneDescription()));
    else if (!m_sources)
        m_microphoneStatus->setText(QStringLiteral("The sound server's inputs cannot be listed "
                                                   "here."));
    else
        m_microphoneStatus->setText(QString());
    m_microphoneStatus->setVisible(!m_microphoneStatus->text().isEmpty());
    m_rendering = wasRendering;
}

void SettingsWindowController::renderVocabularyNote()
{
    const WhisperCLITranscriber::Prompt prompt =
        WhisperCLITranscriber::prompt(m_vocabularyEdit->toPlainText());
    // The UTF-8 byte count of the text passed on is reported as the most tokens it can use. For
    // example, "Siobhán" is seven characters but eight bytes.
    const int used = int(prompt.text.toUtf8().size());
    const int limit = WhisperCLITranscriber::promptTokenLimit;
    if (prompt.cut) {
        m_vocabularyNote->setText(
            QStringLiteral("Too long for the recogniser, which reads at most %1 tokens: only "
                           "the words up to \u201c%2\u201d are passed on, the rest is left out.")
                .arg(limit)
                .arg(prompt.text.right(24).trimmed()));
        markProblem(m_vocabularyNote, true);
    } else {
        m_vocabularyNote->setText(
            QStringLiteral("Given to the recogniser as a hint before each dictation. It reads "
                           "at most %1 tokens; this list uses at most %2.")
                .arg(limit)
                .arg(used));
        markProblem(m_vocabularyNote, false);
    }
}

void SettingsWindowController::chooseMicrophone(const QString& name, const QString& description)
{
    m_settings.setMicrophone(name, description);
    DebugLog::write(name.isEmpty() ? QStringLiteral("microphone=default")
                                   : QStringLiteral("microphone chosen"));
    render();
    // The meter restarts on the newly chosen input only while the window is showing; otherwise
    // Show starts it later.
    if (isVisible())
        startMeter();
    if (onDictationOptionsChanged)
        onDictationOptionsChanged();
}

void SettingsWindowController::setVocabulary(const QString& text)
{
    m_settings.setVocabulary(text);
    // Only the note and the height change here; a full render() would replace the text being
    // typed.
    renderVocabularyNote();
    fitToContent();
}

void SettingsWindowController::setTranslate(bool enabled)
{
    m_settings.setTranslate(enabled);
    DebugLog::write(QStringLiteral("translate=") + DebugLog::boolText(enabled));
    render();
}

void SettingsWindowController::setSounds(bool enabled)
{
    m_settings.setSounds(enabled);
    DebugLog::write(QStringLiteral("sounds=") + DebugLog::boolText(enabled));
    render();
    if (onDictationOptionsChanged)
        onDictationOptionsChanged();
}

void SettingsWindowController::setRecentDictations(bool enabled)
{
    m_settings.setRecentDictations(enabled);
    DebugLog::write(QStringLiteral("recent dictations=") + DebugLog::boolText(enabled));
    render();
    if (onDictationOptionsChanged)
        onDictationOptionsChanged();
}

void SettingsWindowController::startMeter()
{
    // Any running meter is stopped first, so at most one runs; without a backend the bar stays at
    // 0.
    stopMeter();
    if (!m_sources)
        return;
    m_meter = m_sources->meter(m_settings.microphone(), [this](float level) {
        // The meter ends before this object does; a level still queued then is dropped.
        postTask(this, [this, level] {
            if (m_meter)
                m_microphoneLevel->setValue(int(level * 100.0f + 0.5f));
        });
    });
}

void SettingsWindowController::stopMeter()
{
    m_meter.reset();
    // Zeroing the bar keeps an old level from showing while no meter runs.
    if (m_microphoneLevel)
        m_microphoneLevel->setValue(0);
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get()) {
        if (event->type() == QEvent::Show) {
            // The input list is asked for on each Show, so inputs plugged in while the window was
            // hidden appear. Its answer is handed back through postTask before it touches the
            // widgets.
            startMeter();
            if (m_sources)
                m_sources->listSources([this](Result<std::vector<AudioSource>> sources) {
                    postTask(this, [this, sources = std::move(sources)] {
                        // A failed listing is only logged; the earlier list and the box stay as
                        // they were.
                        if (!sources) {
                            DebugLog::write(QStringLiteral("microphones not listed: ") +
                                            sources.error().message);
                            return;
                        }
                        m_sourceList = sources.value();
                        renderMicrophones();
                        fitToContent();
                    });
                });
        } else if (event->type() == QEvent::Hide) {
            stopMeter();
        }
    }
    // The event is passed on, never consumed, so the window still handles its own Show and Hide.
    return QObject::eventFilter(watched, event);
}
