/*
 * Saves and loads a project as XML. WriteXml writes a root element holding the application name
 * and versions, then the menu and segments objects, each property as an element under its own
 * name. Loading parses the whole file into a Node tree, checks the root, the name and the minimum
 * version, then clears the segments and fills the menu and segments from the tree. It then trims
 * the segments to the limit and drops segments whose media are gone or changed, and subtitles that
 * are not open or have changed. Child QObject properties and owned collections recurse through
 * writeObject and readObject, with items written as Item0, Item1 and so on after a Count element.
 */
#include "shell/ProjectFile.h"

#include "components/VersionInfo.h"
#include "model/Project.h"
#include "shell/Persistent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMetaProperty>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstring>
#include <vector>

namespace {

// Deepest element nesting read from a project file; the project itself nests 8 levels.
constexpr int kMaxDepth = 32;
// Most items of one collection read from a file (far beyond any real project).
constexpr int kMaxItems = 100000;

// The element holding a collection's item count; readObject reads it to know how many ItemN
// elements to look for.
const char *kCountElement = "Count";

// ---- writing -------------------------------------------------------------------------------

int enumInt(const QVariant &v) {
  // Same 4-byte rule as enumValue in the settings code: any other size reads as 0.
  int32_t i = 0;
  if (v.metaType().sizeOf() == sizeof i)
    std::memcpy(&i, v.constData(), sizeof i);
  return i;
}

// Enumerations registered with the meta-object use their key names, falling back to the number for
// a value with no key; UInt is written as unsigned decimal, and everything else follows
// persistent::toStored.
QString valueText(const QMetaProperty &p, const QVariant &v) {
  if (p.isEnumType()) {
    const int i = enumInt(v);
    const char *key = p.enumerator().valueToKey(i);
    return key ? QString::fromLatin1(key) : QString::number(i);
  }
  if (v.metaType().id() == QMetaType::UInt)
    return QString::number(v.toUInt());
  return persistent::toStored(v).toString();
}

void writeObject(QXmlStreamWriter &w, const QObject &obj);

// Nested gadgets become nested elements, and every field is written; gadget fields get no
// stored-flag check, unlike object properties.
void writeGadget(QXmlStreamWriter &w, const QMetaObject &mo, const void *gadget) {
  for (int i = 0; i < mo.propertyCount(); ++i) {
    const QMetaProperty p = mo.property(i);
    const QVariant v = p.readOnGadget(gadget);
    if (p.metaType().flags() & QMetaType::IsGadget) {
      w.writeStartElement(QLatin1String(p.name()));
      writeGadget(w, *p.metaType().metaObject(), v.constData());
      w.writeEndElement();
    } else {
      w.writeTextElement(QLatin1String(p.name()), valueText(p, v));
    }
  }
}

void writeObject(QXmlStreamWriter &w, const QObject &obj) {
  const QMetaObject *mo = obj.metaObject();
  // Starting past QObject's own properties leaves out objectName; only properties marked stored
  // are written.
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (!p.isStored())
      continue;
    const QVariant v = p.read(&obj);
    // A null child still produces an empty element.
    if (p.metaType().flags() & QMetaType::PointerToQObject) {
      w.writeStartElement(QLatin1String(p.name()));
      if (const QObject *child = v.value<QObject *>())
        writeObject(w, *child);
      w.writeEndElement();
    } else if (p.metaType().flags() & QMetaType::IsGadget) {
      w.writeStartElement(QLatin1String(p.name()));
      writeGadget(w, *p.metaType().metaObject(), v.constData());
      w.writeEndElement();
    } else {
      w.writeTextElement(QLatin1String(p.name()), valueText(p, v));
    }
  }
  // Count goes before the items, but readObject finds each ItemN by name, so element order does
  // not matter when reading.
  if (const auto *c = qobject_cast<const TOwnedCollection *>(&obj)) {
    w.writeTextElement(QLatin1String(kCountElement), QString::number(c->Count()));
    for (int i = 0; i < c->Count(); ++i) {
      w.writeStartElement(QStringLiteral("Item%1").arg(i));
      writeObject(w, *c->ItemAt(i));
      w.writeEndElement();
    }
  }
}

// ---- reading -------------------------------------------------------------------------------

// The file as a tree of elements, so that values are found by name in any order.
struct Node {
  QString name;
  QString text;
  std::vector<Node> children;

  // Linear search returning the first child with that name; a later child of the same name is
  // never returned, and the QString overload below works the same way.
  const Node *child(QLatin1String n) const {
    for (const Node &c : children)
      if (c.name == n)
        return &c;
    return nullptr;
  }
  const Node *child(const QString &n) const {
    for (const Node &c : children)
      if (c.name == n)
        return &c;
    return nullptr;
  }
};

// Builds the tree through a stack of pointers into it. The pointers stay valid because only the
// vector of the node on top of the stack grows, and each new child is pushed at once, so no
// pointer to an earlier sibling is held.
bool parseTree(QIODevice &device, Node &root, QString &error) {
  QXmlStreamReader r(&device);
  std::vector<Node *> stack;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (stack.empty()) {
        // A second top-level element, after the first one has closed, is refused.
        if (!root.name.isEmpty()) {
          error = QStringLiteral("more than one root element");
          return false;
        }
        root.name = r.name().toString();
        stack.push_back(&root);
      } else {
        // The depth count includes the root, so at most kMaxDepth levels are kept.
        if (int(stack.size()) >= kMaxDepth) {
          error = QStringLiteral("elements nested too deeply");
          return false;
        }
        Node *parent = stack.back();
        parent->children.push_back(Node{r.name().toString(), {}, {}});
        stack.push_back(&parent->children.back());
      }
    } else if (r.isEndElement()) {
      if (!stack.empty())
        stack.pop_back();
    } else if (r.isCharacters() && !stack.empty()) {
      // Character data goes to the innermost open element, so a leaf holds its value while an
      // element with children collects only the whitespace between them.
      stack.back()->text += r.text();
    }
  }
  if (r.hasError()) {
    error = r.errorString();
    return false;
  }
  if (root.name.isEmpty()) {
    error = QStringLiteral("no root element");
    return false;
  }
  return true;
}

// Enumerations accept a key name or a number that has a key, so a number with no key is refused.
// UInt is parsed here, and every other type goes to fromStored, whose error text is dropped.
bool convert(const QMetaProperty &p, const QString &text, QVariant &value) {
  const QString t = text.trimmed();
  if (p.isEnumType()) {
    bool ok = false;
    int i = p.enumerator().keyToValue(t.toLatin1().constData(), &ok);
    if (!ok) {
      i = t.toInt(&ok);
      if (!ok || !p.enumerator().valueToKey(i))
        return false;
    }
    int32_t raw = i;
    value = QVariant(p.metaType(), &raw);
    return true;
  }
  if (p.metaType().id() == QMetaType::UInt) {
    bool ok = false;
    const uint u = t.toUInt(&ok);
    // value is set even when parsing fails; the false result keeps callers from writing it.
    value = u;
    return ok;
  }
  QString error;
  return persistent::fromStored(text, p.metaType(), value, error);
}

// Fields absent from the node, or failing to convert, keep their current values.
void readGadget(const Node &node, const QMetaObject &mo, void *gadget) {
  for (int i = 0; i < mo.propertyCount(); ++i) {
    const QMetaProperty p = mo.property(i);
    const Node *c = node.child(QLatin1String(p.name()));
    if (!c)
      continue;
    if (p.metaType().flags() & QMetaType::IsGadget) {
      QVariant sub = p.readOnGadget(gadget);
      readGadget(*c, *p.metaType().metaObject(), sub.data());
      p.writeOnGadget(gadget, sub);
    } else {
      QVariant v;
      if (convert(p, c->text, v))
        p.writeOnGadget(gadget, v);
    }
  }
}

// Reads the stored properties of obj from node; values that are missing or do not convert
// leave their property as it is.
void readObject(const Node &node, QObject &obj) {
  const QMetaObject *mo = obj.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    if (!p.isStored())
      continue;
    const Node *c = node.child(QLatin1String(p.name()));
    if (!c)
      continue;
    if (p.metaType().flags() & QMetaType::PointerToQObject) {
      // A null child pointer leaves its node unread; children are filled in place, never created.
      if (QObject *child = p.read(&obj).value<QObject *>())
        readObject(*c, *child);
    } else if (p.metaType().flags() & QMetaType::IsGadget) {
      QVariant g = p.read(&obj);
      readGadget(*c, *p.metaType().metaObject(), g.data());
      p.write(&obj, g);
    } else {
      QVariant v;
      if (convert(p, c->text, v))
        p.write(&obj, v);
    }
  }
  // A missing, unparsable, zero or negative Count leaves the collection untouched; only a positive
  // count clears it and rebuilds it.
  if (auto *collection = qobject_cast<TOwnedCollection *>(&obj)) {
    const Node *countNode = node.child(QLatin1String(kCountElement));
    if (!countNode)
      return;
    bool ok = false;
    const int count = countNode->text.trimmed().toInt(&ok);
    if (!ok || count <= 0)
      return;
    // The items by name (the first of equal names), found in one pass whatever their number.
    QHash<QString, const Node *> items;
    for (const Node &c : node.children)
      if (c.name.startsWith(QLatin1String("Item")) && !items.contains(c.name))
        items.insert(c.name, &c);
    collection->Clear();
    // Items are created only for ItemN names that exist, so Item0 and Item2 with Count 3 give two
    // items; kMaxItems caps the loop whatever Count says.
    for (int k = 0; k < count && k < kMaxItems; ++k)
      if (const Node *item = items.value(QStringLiteral("Item%1").arg(k)))
        readObject(*item, *collection->AddItem());
  }
}

} // namespace

TProjectFile::TProjectFile(TVideo_segments_collection &segments, TMenuStorage &menu)
    : m_segments(segments), m_menu(menu), m_programVersion(ProgramVersion()) {
}

QString TProjectFile::DialogFilter() {
  return QStringLiteral("Vidorra projects|*.Vidproj|Any file|*.*");
}

// The project name followed by a dot and the project extension.
QString TProjectFile::ProposedFileName() const {
  return m_segments.Project_Name() + QLatin1Char('.') + QLatin1String(kProjectExtension);
}

bool TProjectFile::WriteXml(QIODevice &device) const {
  QXmlStreamWriter w(&device);
  w.setAutoFormatting(true);
  w.writeStartDocument(); // declares version 1.0 and UTF-8
  w.writeStartElement(QLatin1String(kProjectAppName));
  w.writeTextElement(QStringLiteral("AppName"), QLatin1String(kProjectAppName));
  w.writeTextElement(QStringLiteral("AppVersion"), m_programVersion);
  w.writeTextElement(QStringLiteral("AppMinVersion"), QLatin1String(kProjectMinVersion));
  w.writeStartElement(QStringLiteral("menu"));
  writeObject(w, m_menu);
  w.writeEndElement();
  w.writeStartElement(QStringLiteral("segments"));
  writeObject(w, m_segments);
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  // The result reflects only the stream writer's error state.
  return !w.hasError();
}

// An empty project is refused. The extension is forced: "a/Trip.v1.txt" saves as "a/Trip.v1" plus
// the project extension.
bool TProjectFile::SaveProject(const QString &fileName, QString *savedName) {
  if (m_segments.Count() == 0)
    return false;
  const QFileInfo chosen(fileName);
  const QString target =
      chosen.dir().filePath(chosen.completeBaseName() + QLatin1Char('.') + QLatin1String(kProjectExtension));
  const QString previousName = m_segments.Project_Name();
  // The project takes the file's base name before writing, so the file records the new name.
  m_segments.setProject_Name(chosen.completeBaseName());

  // The new content goes to a temporary file beside the target, renamed over the old file
  // only when completely written: a failed save leaves the previous project file intact.
  QSaveFile file(target);
  bool ok = file.open(QIODevice::WriteOnly) && WriteXml(file);
  if (ok)
    ok = file.commit();
  else
    file.cancelWriting();
  if (!ok) {
    // On any failure the previous name is restored, so a failed save changes nothing in memory
    // either.
    m_segments.setProject_Name(previousName);
    LogFmt(EVT_ERROR, "Project \"%s\" can't be saved (%s).", target.toStdString(),
           file.errorString().toStdString());
    return false;
  }
  if (savedName)
    *savedName = target;
  LogFmt(EVT_INFO, "Project \"%s\" saved.", target.toStdString());
  return true;
}

bool TProjectFile::LoadProject(const QString &fileName) {
  const std::string name = fileName.toStdString();
  // Ts and OnWarningBox are optional: without them texts stay in English and no warning box is
  // shown, though the log entries are still written.
  auto ts = [this](const QString &english) { return Ts ? Ts(english) : english; };
  auto warn = [this](const QString &text) {
    if (OnWarningBox)
      OnWarningBox(QLatin1String(kProjectAppName), text);
  };
  auto refuseInvalid = [&]() {
    LogFmt(EVT_ERROR, "File \"%s\" is not a valid project file", name);
    // The %s placeholder is replaced after translation, so a translated text keeps it wherever it
    // is placed.
    warn(ts(QStringLiteral("This file doesn't seem to be a valid %s project file."))
             .replace(QLatin1String("%s"), QLatin1String(kProjectAppName)));
    return false;
  };

  QFile file(fileName);
  // A file that cannot be opened is reported exactly as an invalid one.
  if (!file.open(QIODevice::ReadOnly))
    return refuseInvalid();
  Node root;
  QString parseError;
  // The whole file is parsed and checked before anything is changed, so a malformed file leaves
  // the current project untouched.
  if (!parseTree(file, root, parseError) || root.name != QLatin1String(kProjectAppName))
    return refuseInvalid();
  const Node *appName = root.child(QLatin1String("AppName"));
  if (!appName || appName->text != QLatin1String(kProjectAppName))
    return refuseInvalid();
  const Node *appVersionNode = root.child(QLatin1String("AppVersion"));
  const QString appVersion = appVersionNode ? appVersionNode->text.trimmed() : QString();
  // A positive result means the minimum supported version is above the file's, and the file is
  // refused before the project changes; a missing AppVersion is compared as an empty string.
  if (CompareVersions(QLatin1String(kProjectMinVersion), appVersion) > 0) {
    LogFmt(EVT_ERROR, "File \"%s\" comes from an older version (%s) that is no longer supported.", name,
           appVersion.toStdString());
    warn(ts(
        QStringLiteral("This project file is too old to be loaded. A more recent project file is needed.")));
    return false;
  }
  // An older file that is still supported loads, with only a log warning.
  if (CompareVersions(m_programVersion, appVersion) > 0)
    LogFmt(EVT_WARNING,
           "File \"%s\" was created with an earlier version, you should save to update to this version.",
           name);

  // From here on the project is replaced; the name is cleared so that only a name read from the
  // file remains.
  m_segments.Clear();
  m_segments.setProject_Name(QString());
  if (const Node *menu = root.child(QLatin1String("menu")))
    readObject(*menu, m_menu);
  if (const Node *segments = root.child(QLatin1String("segments")))
    readObject(*segments, m_segments);

  // Extra segments are removed from the end, keeping the first kMaxSegments in file order.
  const int limit = TVideo_segments_collection::kMaxSegments;
  if (m_segments.Count() > limit) {
    LogFmt(EVT_WARNING,
           "This save contains more segments (%d) than the limit (%d). Last segments will be removed.",
           m_segments.Count(), limit);
    while (m_segments.Count() > limit)
      m_segments.Delete(m_segments.Count() - 1);
  }

  bool failed = false;
  // i advances only when a segment is kept, since Delete moves the later segments down.
  for (int i = 0; i < m_segments.Count();) {
    TVideoSegmentstorage *segment = m_segments.Segments(i);
    QString changed;
    // A segment needs at least one file with a non-empty cluster that passes CheckUnchanged;
    // changed stays empty when the segment had no media at all.
    bool mediaOk = segment->FileSet()->Count() > 0 && segment->FileSet()->Items(0)->Cluster()->Count() > 0;
    if (mediaOk)
      mediaOk = segment->FileSet()->Items(0)->Cluster()->CheckUnchanged(changed);
    if (!mediaOk) {
      LogFmt(EVT_WARNING, "File not found or changed: \"%s\"", changed.toStdString());
      m_segments.Delete(i);
      failed = true;
      continue;
    }
    Texternal_subt_collection *subts = segment->External_Subts();
    for (int k = 0; k < subts->Count();) {
      TExternal_Subt *s = subts->Items(k);
      // Bad subtitles are dropped without failing their segment or setting failed; the kept ones
      // receive the loader's log callback.
      if (!s->Opened() || !s->Unchanged()) {
        LogFmt(EVT_WARNING, "Subtitle file not found or changed: \"%s\"", s->filename().toStdString());
        subts->Delete(k);
      } else {
        s->OnLog = OnLog;
        ++k;
      }
    }
    ++i;
  }
  // One warning covers every dropped segment; the log names each file.
  if (failed)
    warn(ts(QStringLiteral("At least one file can't be loaded.")) + QLatin1Char('\n') +
         ts(QStringLiteral("See the log for more details.")));
  // True only when at least one segment survives, so a file whose media are all gone counts as a
  // failed load.
  return m_segments.Count() > 0;
}
