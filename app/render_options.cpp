/*
 * Turns the words after `render` into a RenderOptions value, or throws a UsageError whose
 * Portuguese text names the option and, for a bad value, what was expected. Two tables drive the
 * work: one maps options that take a value to a handler, the other maps plain flags to a setter.
 * parse_render_options splits each argument into name and value, looks the name up and lets the
 * handler parse and store the result through the small parse functions. Rules that involve several
 * options are checked after the loop, so the order of options doesn't matter to them. Values are
 * checked for form and range here; no file or folder is opened. The help text sits at the end and
 * repeats names and limits by hand, so it has to change with the tables.
 */
#include "render_options.h"

#include "media/encoders.h"
#include "media/filters.h"
#include "media/library.h"
#include "run/run_plan.h"
#include "settings/settings.h"

#include <QLocale>

#include <cmath>
#include <functional>
#include <map>

namespace cadrilumen {
namespace {

// Numbers as written in commands everywhere: a decimal point, and no thousands separator, so
// that a comma typed out of habit ("1,5", "1,000") is refused instead of read as thousands.
QLocale number_locale() {
  QLocale locale = QLocale::c();
  locale.setNumberOptions(QLocale::RejectGroupSeparator);
  return locale;
}

// Used for the limits quoted in messages. The 'g' format drops trailing zeros, so 1.0 is shown as
// "1" and 0.05 as "0.05".
QString real_text(double value) {
  return QString::number(value, 'g', 6);
}

// Spaces around the number are accepted, but the message quotes the text as typed. Both strings go
// into one arg call, which fills the places in a single pass, so a "%1" typed by the user is not
// expanded again.
double parse_real(const QString& option, const QString& text) {
  bool ok = false;
  const double value = number_locale().toDouble(text.trimmed(), &ok);
  // The finite test matters to parse_real_in: a NaN is neither below the low limit nor above the
  // high one, so it would pass the range comparison there.
  if (!ok || !std::isfinite(value)) {
    throw UsageError(QStringLiteral("%1: esperado um número com ponto decimal (como 0.5), não "
                                    "“%2”")
                         .arg(option, text));
  }
  return value;
}

// Both limits are inclusive. With 0 to 1, "1" is accepted and "1.2" is refused with the limits and
// the typed text in the message.
double parse_real_in(const QString& option, const QString& text, double low, double high) {
  const double value = parse_real(option, text);
  if (value < low || value > high) {
    throw UsageError(QStringLiteral("%1: esperado um número de %2 a %3, não %4")
                         .arg(option, real_text(low), real_text(high), text));
  }
  return value;
}

// Fails on an empty text, on a fraction such as "1.5" and on a number too large for int. The
// caller supplies `expected`, so a bad part of a window or shard is answered with the shape of the
// whole value.
int parse_whole(const QString& option, const QString& text, const QString& expected) {
  bool ok = false;
  const int value = number_locale().toInt(text.trimmed(), &ok);
  if (!ok) {
    throw UsageError(QStringLiteral("%1: esperado %2, não “%3”").arg(option, expected, text));
  }
  return value;
}

// The same description serves both failures, not a number and out of range, so "--workers x" and
// "--workers 5" are both told that a whole number from 1 to 4 is expected.
int parse_whole_in(const QString& option, const QString& text, int low, int high) {
  const QString expected = QStringLiteral("um número inteiro de %1 a %2").arg(low).arg(high);
  const int value = parse_whole(option, text, expected);
  if (value < low || value > high) {
    throw UsageError(QStringLiteral("%1: esperado %2, não %3").arg(option, expected, text));
  }
  return value;
}

// "a,b,..." with exactly `count` parts.
QStringList parse_parts(const QString& option, const QString& text, qsizetype count,
                        const QString& shape) {
  // Empty parts are kept by split, so "1,,3,4" still counts as four and is refused later, when the
  // empty part is parsed as a number. Decimal commas change the count: "0,5,0,92" gives four parts
  // where a point needs two.
  QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != count) {
    throw UsageError(QStringLiteral("%1: esperado %2, não “%3”").arg(option, shape, text));
  }
  return parts;
}

// Reads "90,340,900,1240" as x 90, y 340, width 900 and height 1240. Spaces after the commas do no
// harm, because parse_whole trims each part.
WindowRect parse_window(const QString& option, const QString& text) {
  const QString shape = QStringLiteral("X,Y,L,A em pixels da moldura (como 90,340,900,1240)");
  const QStringList parts = parse_parts(option, text, 4, shape);
  WindowRect rect;
  // The order of these pointers is the order of the parts in the text, X, Y, width, height; the
  // loop pairs them by index.
  int* const targets[] = {&rect.x, &rect.y, &rect.w, &rect.h};
  for (qsizetype i = 0; i < 4; ++i) {
    *targets[i] = parse_whole(option, parts[i], shape);
  }
  // parse_whole lets negative numbers through, so they are caught here. There is no upper limit at
  // this point, since the size of the frame is not known to the parser.
  if (rect.x < 0 || rect.y < 0 || rect.w < VIDEO_SIZE_MIN || rect.h < VIDEO_SIZE_MIN) {
    throw UsageError(
        QStringLiteral("%1: esperado X e Y a partir de 0 e largura e altura de pelo menos %2, "
                       "não “%3”")
            .arg(option)
            .arg(VIDEO_SIZE_MIN)
            .arg(text));
  }
  return rect;
}

// The two fractions are read from left to right, as a braced list guarantees, so when both are
// wrong the message is about FX.
std::pair<double, double> parse_point(const QString& option, const QString& text) {
  const QStringList parts = parse_parts(
      option, text, 2, QStringLiteral("FX,FY, frações de 0 a 1 da moldura (como 0.5,0.92)"));
  return {parse_real_in(option, parts[0], 0.0, 1.0), parse_real_in(option, parts[1], 0.0, 1.0)};
}

// Accepts either half of a POSITION_LABELS pair in any letter case, so "Centro" and "center" mean
// the same.
QString parse_position(const QString& option, const QString& text) {
  const QString wanted = text.trimmed();
  QStringList accepted;
  for (const auto& [label, value] : POSITION_LABELS) {
    if (wanted.compare(value, Qt::CaseInsensitive) == 0 ||
        wanted.compare(label, Qt::CaseInsensitive) == 0) {
      // The stored value is returned rather than the typed text, so code that reads the option
      // meets one spelling.
      return value;
    }
    // Gathered for the message below, which is reached after the loop has gone through the whole
    // table; the list is then complete.
    accepted.append(value);
  }
  throw UsageError(QStringLiteral("%1: esperado %2, não “%3”")
                       .arg(option, accepted.join(QLatin1Char('|')), text));
}

// Exact comparison, unlike parse_position: "Fast" or " fast" is refused when the choice is "fast".
QString parse_choice(const QString& option, const QString& text, const QStringList& choices) {
  if (!choices.contains(text)) {
    throw UsageError(QStringLiteral("%1: esperado %2, não “%3”")
                         .arg(option, choices.join(QLatin1Char('|')), text));
  }
  return text;
}

// Built from the encoder table, so an encoder added there is accepted and named in messages
// without a change here; "auto" is not an entry of the table and is put in front. The list in the
// help text is written by hand.
QStringList encoder_choices() {
  QStringList choices{QStringLiteral("auto")};
  for (const encoders::Encoder& encoder : encoders::ENCODERS()) {
    choices.append(encoder.id);
  }
  return choices;
}

// Splits at the first equals sign, so "nome=a=b" gives the id "nome" and the value "a=b". An empty
// value ("nome=") is allowed.
std::pair<QString, QString> parse_field(const QString& option, const QString& text) {
  const qsizetype equals = text.indexOf(QLatin1Char('='));
  // Covers both a missing sign (-1) and an empty id (0, as in "=Maria").
  if (equals <= 0) {
    throw UsageError(
        QStringLiteral("%1: esperado ID=VALOR (como nome=Maria), não “%2”").arg(option, text));
  }
  return {text.left(equals), text.mid(equals + 1)};
}

// "1/4" becomes the pair 1 and 4. "0/4" and "5/4" are refused, so a pair that is returned keeps 1
// ≤ K ≤ N and N can be used as a divisor.
std::pair<int, int> parse_shard(const QString& option, const QString& text) {
  const QString shape = QStringLiteral("K/N com 1 ≤ K ≤ N (como 1/4)");
  const QStringList parts = text.split(QLatin1Char('/'));
  if (parts.size() != 2) {
    throw UsageError(QStringLiteral("%1: esperado %2, não “%3”").arg(option, shape, text));
  }
  const int k = parse_whole(option, parts[0], shape);
  const int n = parse_whole(option, parts[1], shape);
  if (k < 1 || n < 1 || k > n) {
    throw UsageError(QStringLiteral("%1: esperado %2, não “%3”").arg(option, shape, text));
  }
  return {k, n};
}

// Only the test ignores spaces; the text is returned untouched, since a path or name may contain
// them at its ends.
QString not_blank(const QString& option, const QString& text, const QString& expected) {
  if (text.trimmed().isEmpty()) {
    throw UsageError(QStringLiteral("%1: esperado %2, não um valor vazio").arg(option, expected));
  }
  return text;
}

using ValueHandler = std::function<void(RenderOptions&, const QString& option, const QString&)>;
using FlagHandler = std::function<void(RenderOptions&)>;

// One row of the value table. `apply` receives the option's name as well, so that the parse
// functions can put it in their messages.
struct ValueOption {
  QString expected;  // what the value is, for the message when it is missing
  ValueHandler apply;
};

// Built once, on the first call, and then shared. Repeating an option overwrites its earlier
// value, except for --field, which adds to a list. The handlers of --run-folder and
// --watermark-text skip not_blank, so an empty value is accepted there; for the folder the help
// gives it a meaning, the date and time.
const std::map<QString, ValueOption>& value_options() {
  static const std::map<QString, ValueOption> options = {
      {QStringLiteral("--output"),
       {QStringLiteral("uma pasta"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.output = not_blank(opt, v, QStringLiteral("uma pasta"));
        }}},
      {QStringLiteral("--run-folder"),
       {QStringLiteral("um nome de pasta"),
        [](RenderOptions& o, const QString&, const QString& v) { o.run_folder = v; }}},
      {QStringLiteral("--frame"),
       {QStringLiteral("um arquivo PNG"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.frame = not_blank(opt, v, QStringLiteral("um arquivo PNG"));
        }}},
      {QStringLiteral("--window"),
       {QStringLiteral("X,Y,L,A"), [](RenderOptions& o, const QString& opt,
                                      const QString& v) { o.window = parse_window(opt, v); }}},
      {QStringLiteral("--library"),
       {QStringLiteral("o id de uma moldura da biblioteca"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.library = not_blank(opt, v, QStringLiteral("o id de uma moldura da biblioteca"));
        }}},
      {QStringLiteral("--field"),
       {QStringLiteral("ID=VALOR"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          // Appends in the order given, also when an id is repeated; duplicates are not merged
          // here.
          o.fields.push_back(parse_field(opt, v));
        }}},
      {QStringLiteral("--watermark"),
       {QStringLiteral("um arquivo de imagem"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.watermark_image = not_blank(opt, v, QStringLiteral("um arquivo de imagem"));
        }}},
      {QStringLiteral("--watermark-text"),
       {QStringLiteral("o texto da marca d'água"),
        [](RenderOptions& o, const QString&, const QString& v) { o.watermark_text = v; }}},
      {QStringLiteral("--wm-position"),
       {QStringLiteral("center|top|bottom|left|right"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.wm_position = parse_position(opt, v);
        }}},
      {QStringLiteral("--wm-at"),
       {QStringLiteral("FX,FY"), [](RenderOptions& o, const QString& opt,
                                    const QString& v) { o.wm_at = parse_point(opt, v); }}},
      {QStringLiteral("--wm-opacity"),
       {QStringLiteral("um número de 0.05 a 1"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          // The limits come from constants, while the text for a missing value and the help spell
          // them out as numbers. A changed constant needs both texts changed too; the same holds
          // for scale, rotation and CRF.
          o.wm_opacity = parse_real_in(opt, v, WM_OPACITY_MIN, WM_OPACITY_MAX);
        }}},
      {QStringLiteral("--wm-scale"),
       {QStringLiteral("um número de 0.2 a 3"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.wm_scale = parse_real_in(opt, v, WM_SCALE_MIN, WM_SCALE_MAX);
        }}},
      {QStringLiteral("--wm-rotation"),
       {QStringLiteral("graus de -45 a 45"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.wm_rotation = parse_real_in(opt, v, WM_ROTATION_MIN, WM_ROTATION_MAX);
        }}},
      {QStringLiteral("--preset-name"),
       {QStringLiteral("o nome de um preset"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.preset_name = not_blank(opt, v, QStringLiteral("o nome de um preset"));
        }}},
      {QStringLiteral("--crf"),
       {QStringLiteral("um número inteiro de 14 a 32"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.crf = parse_whole_in(opt, v, CRF_MIN, CRF_MAX);
        }}},
      {QStringLiteral("--speed"),
       {PRESETS.join(QLatin1Char('|')),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.speed = parse_choice(opt, v, PRESETS);
        }}},
      {QStringLiteral("--encoder"),
       {encoder_choices().join(QLatin1Char('|')),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.encoder = parse_choice(opt, v, encoder_choices());
        }}},
      {QStringLiteral("--workers"),
       {QStringLiteral("um número inteiro de 1 a 4"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.workers = parse_whole_in(opt, v, 1, 4);
        }}},
      {QStringLiteral("--ffmpeg-dir"),
       {QStringLiteral("a pasta do ffmpeg"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          o.ffmpeg_dir = not_blank(opt, v, QStringLiteral("a pasta do ffmpeg"));
        }}},
      {QStringLiteral("--shard"),
       {QStringLiteral("K/N"),
        [](RenderOptions& o, const QString& opt, const QString& v) {
          // Assigns both halves of the returned pair at once. If parse_shard throws, neither
          // member has been touched.
          std::tie(o.shard_k, o.shard_n) = parse_shard(opt, v);
        }}},
  };
  return options;
}

// Flags take no value, so their setters cannot fail on input. "--help" and "-h" are two keys that
// set the same member.
const std::map<QString, FlagHandler>& flag_options() {
  static const std::map<QString, FlagHandler> flags = {
      {QStringLiteral("--no-skip"), [](RenderOptions& o) { o.no_skip = true; }},
      {QStringLiteral("--cut-window"), [](RenderOptions& o) { o.cut_window = true; }},
      {QStringLiteral("--wm-over-frame"), [](RenderOptions& o) { o.wm_over_frame = true; }},
      {QStringLiteral("--dry-run"), [](RenderOptions& o) { o.dry_run = true; }},
      {QStringLiteral("--json"), [](RenderOptions& o) { o.json = true; }},
      {QStringLiteral("--help"), [](RenderOptions& o) { o.help = true; }},
      {QStringLiteral("-h"), [](RenderOptions& o) { o.help = true; }},
  };
  return flags;
}

void exclusive(bool a, bool b, const QString& first, const QString& second) {
  if (a && b) {
    throw UsageError(QStringLiteral("%1 e %2 não podem ser usadas juntas: escolha uma delas")
                         .arg(first, second));
  }
}

}  // namespace

// Reads the arguments once from left to right; inputs and options may be mixed freely. The first
// bad argument ends the parse with a UsageError, which run_render_command prints before returning
// status 2.
RenderOptions parse_render_options(const QStringList& arguments) {
  RenderOptions options;
  bool only_inputs = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // A lone "-" counts as an input, not as an option.
    if (only_inputs || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
      options.inputs.append(argument);
      continue;
    }
    if (argument == QLatin1String("--")) {
      // From here on everything is an input, which is how a file whose name starts with a dash can
      // be given.
      only_inputs = true;
      continue;
    }
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    // Cuts at the first equals sign: "--field=nome=Maria" gives the name "--field" and leaves
    // "nome=Maria" for parse_field. Names must match a table key exactly; abbreviations are not
    // recognised.
    const QString name = equals > 0 ? argument.left(equals) : argument;
    if (const auto flag = flag_options().find(name); flag != flag_options().end()) {
      // Without this test "--json=false" would switch JSON on, because the setter doesn't look at
      // a value.
      if (equals > 0) {
        throw UsageError(QStringLiteral("%1: esta opção não recebe valor").arg(name));
      }
      flag->second(options);
      continue;
    }
    const auto option = value_options().find(name);
    if (option == value_options().end()) {
      throw UsageError(
          QStringLiteral("opção desconhecida: %1 (veja cadrilumen-editor render --help)")
              .arg(name));
    }
    QString value;
    if (equals > 0) {
      // May be empty, as in "--run-folder="; whether that is acceptable is up to the option's
      // handler.
      value = argument.mid(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken even when it starts with a dash, which lets "--wm-rotation -45"
      // work. Advancing `i` keeps it from being read again as an input or option.
      value = arguments[++i];
    } else {
      throw UsageError(
          QStringLiteral("%1: falta o valor (esperado: %2)").arg(name, option->second.expected));
    }
    option->second.apply(options, name, value);
  }
  // Asking for help needs neither output nor input, so this comes before the checks below. A bad
  // option anywhere on the line has already thrown by now, even when it follows --help.
  if (options.help) {
    return options;
  }

  // These checks look at whether an option was given, not at its content, so "--watermark-text="
  // with an empty text still conflicts with --watermark.
  exclusive(options.frame.has_value(), options.library.has_value(), QStringLiteral("--frame"),
            QStringLiteral("--library"));
  exclusive(options.watermark_image.has_value(), options.watermark_text.has_value(),
            QStringLiteral("--watermark"), QStringLiteral("--watermark-text"));
  exclusive(options.wm_position.has_value(), options.wm_at.has_value(),
            QStringLiteral("--wm-position"), QStringLiteral("--wm-at"));
  // An empty value for --output was refused by not_blank, so an empty member here means the option
  // was not given at all.
  if (options.output.isEmpty()) {
    throw UsageError(QStringLiteral("--output: falta a pasta de saída (esperado: --output PASTA)"));
  }
  if (options.inputs.isEmpty()) {
    throw UsageError(
        QStringLiteral("falta a entrada: uma ou mais pastas ou vídeos depois das opções"));
  }
  return options;
}

// The ids of the library frames and the default worker count are filled in at run time, the latter
// for the machine the help is shown on.
QString render_help() {
  QStringList library_ids;
  for (const library::Recipe& recipe : library::TEMPLATES) {
    library_ids.append(recipe.id);
  }
  QString help = QStringLiteral(
      "Uso: cadrilumen-editor render [opções] ENTRADA...\n"
      "\n"
      "Renderiza sem janela os vídeos de ENTRADA (pastas, lidas com as subpastas, ou arquivos de\n"
      "vídeo) na moldura e com a marca d'água escolhidas, exatamente como o app faria. As saídas\n"
      "repetem as subpastas da entrada dentro da pasta de saída.\n"
      "\n"
      "Saída:\n"
      "  --output PASTA          pasta de saída (obrigatória)\n"
      "  --run-folder NOME       coloca esta edição numa subpasta NOME da pasta de saída (o nome\n"
      "                          é limpo como no app; vazio = data e hora, \"AAAA-MM-DD HH-MM\")\n"
      "  --no-skip               renderiza de novo os vídeos que já existem na saída\n"
      "\n"
      "Moldura:\n"
      "  --frame PNG             moldura própria; a janela transparente é detectada sozinha\n"
      "  --window X,Y,L,A        retângulo do vídeo em pixels da moldura (no lugar da detecção)\n"
      "  --cut-window            abre o buraco do vídeo numa moldura opaca\n"
      "  --library ID            moldura da biblioteca, com a janela da receita:\n"
      "                          {library_ids}\n"
      "  --field ID=VALOR        valor de um campo da moldura da biblioteca (repetível); para um\n"
      "                          campo de imagem, o caminho da imagem\n"
      "\n"
      "Marca d'água:\n"
      "  --watermark IMAGEM      marca de imagem (PNG, JPEG, WebP ou GIF animado)\n"
      "  --watermark-text TEXTO  marca de texto\n"
      "  --wm-position POS       center|top|bottom|left|right (ou Centro, Superior, Inferior,\n"
      "                          Esquerda, Direita); padrão bottom\n"
      "  --wm-at FX,FY           centro da marca em frações de 0 a 1 da moldura (posição manual)\n"
      "  --wm-opacity N          opacidade de 0.05 a 1 (padrão 0.6)\n"
      "  --wm-scale N            escala de 0.2 a 3 (padrão 1)\n"
      "  --wm-rotation N         rotação em graus de -45 a 45 (padrão 0)\n"
      "  --wm-over-frame         deixa a marca por cima da moldura\n"
      "\n"
      "Preset:\n"
      "  --preset-name NOME      parte de um preset salvo no app (moldura, retângulo, marca,\n"
      "                          qualidade); as opções dadas aqui têm prioridade\n"
      "\n"
      "Codificação:\n"
      "  --crf N                 qualidade de 14 a 32, menor = melhor (padrão 23)\n"
      "  --speed NOME            ultrafast|superfast|veryfast|faster|fast|medium|slow (padrão\n"
      "                          fast)\n"
      "  --encoder E             auto|libx264|h264_nvenc|h264_qsv|h264_amf (padrão auto: testa\n"
      "                          os encoders desta máquina e usa o melhor que funciona)\n"
      "  --workers N             renderizações simultâneas de 1 a 4 (padrão {workers} nesta\n"
      "                          máquina: 4 com 4 núcleos ou mais, senão 2)\n"
      "  --ffmpeg-dir PASTA      procura o ffmpeg primeiro nesta pasta\n"
      "\n"
      "Execução:\n"
      "  --dry-run               mostra o comando ffmpeg de cada vídeo, um por linha, sem\n"
      "                          renderizar\n"
      "  --shard K/N             renderiza só os vídeos de número ≡ K (mod N), 1 ≤ K ≤ N, para\n"
      "                          dividir um lote entre N máquinas\n"
      "  --json                  um objeto JSON por evento na saída padrão, no lugar do\n"
      "                          progresso\n"
      "  -h, --help              mostra esta ajuda\n"
      "\n"
      "Números usam ponto decimal (0.5). Ctrl-C cancela: os vídeos em andamento são\n"
      "interrompidos e apagados, os já concluídos ficam.\n"
      "Código de saída: 0 tudo pronto ou pulado, 1 algum vídeo falhou, 2 uso incorreto,\n"
      "130 cancelado.\n");
  // Both markers must stay spelled exactly as in the text above; a marker that doesn't match is
  // left in the help as it is, without an error.
  return help.replace(QStringLiteral("{library_ids}"), library_ids.join(QStringLiteral(", ")))
      .replace(QStringLiteral("{workers}"), QString::number(machine_default_workers()));
}

}  // namespace cadrilumen
