#!/usr/bin/env python3
"""Writes the studio's read-only resources: theme files, SVG icons, logos, the studio icon and the
event sounds, and the logo pictures below assets. Only the standard library is used, so the files
can be made again on any machine:

    python3 scripts/generate_resources.py            # into <repo>/resources and <repo>/assets
    python3 scripts/generate_resources.py OUT_DIR    # into OUT_DIR and the folder assets beside it

The output is deterministic; running the script twice gives the same bytes.
"""

import math
import os
import struct
import sys
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def write_text(path, text):
    write_bytes(path, text.encode("utf-8"))


# --------------------------------------------------------------------------------------------
# Themes: one style file per palette. The base rules come from the studio itself; these files
# only style the hooks the widgets expose (object names and the hover property).

PALETTES = [
    ("artic", "#eaf7fb", "#f8fdff", "#dceff5", "#102a38", "#52717e", "#99c9d8", "#168fb8",
     "#82d8ef", "#ffffff"),
    ("aurora", "#120d22", "#21163a", "#2d2150", "#f4efff", "#b9acd2", "#654f87", "#7df9c7",
     "#b16cff", "#101727"),
    ("kavodrell", "#071323", "#0d1d32", "#132a43", "#edf7ff", "#8faec3", "#245875", "#25c9f4",
     "#2f7df4", "#06121f"),
    ("classic", "#202326", "#2b2f33", "#353a40", "#f4f4f4", "#b8bec5", "#555d65", "#4aa3df",
     "#367eb4", "#ffffff"),
    ("dark", "#090a0c", "#121418", "#1a1d22", "#eeeeee", "#9ba1aa", "#323740", "#d7e3f4",
     "#667085", "#101216"),
    ("glass", "#0a1220", "rgba(26, 45, 69, 205)", "rgba(46, 70, 98, 185)", "#f3f8ff", "#aec5d9",
     "rgba(160, 211, 238, 125)", "#85e6ff", "#7d8cff", "#07111e"),
    ("midnight", "#050816", "#0c1230", "#151d45", "#eef1ff", "#969fc8", "#313b73", "#7c8cff",
     "#4057d6", "#080b1b"),
    ("nature", "#0e1b16", "#172a21", "#213a2d", "#eff9f1", "#a6c2ad", "#3e6a50", "#72d58c",
     "#4c9c65", "#0b1d12"),
    ("ocean", "#041923", "#082b39", "#0c3b4d", "#ecfbff", "#8fc1cf", "#176076", "#22d3c5",
     "#138bb8", "#031b22"),
]

THEME_TITLES = {
    "artic": "Artic: helles Eisblau",
    "aurora": "Aurora: Violett mit Polarlicht-Gruen",
    "kavodrell": "KavoDrell: das Studio-Blau",
    "classic": "Classic: neutrales Grau",
    "dark": "Dark: fast schwarz",
    "glass": "Glass: halbtransparente Flaechen",
    "midnight": "Midnight: tiefes Nachtblau",
    "nature": "Nature: Waldgruen",
    "ocean": "Ocean: Petrol und Tuerkis",
}

# Done steps are green in every theme, like the wizard's painted lines.
COMPLETED = "#00b894"

THEME_TEMPLATE = """/* {title}
   Ergaenzt die Grundregeln des Studios um die Haken der KDS-Widgets. */

/* Seitenleiste: Abschnittskoepfe */
QLabel#NavigationHeader {{
    color: {muted};
    font-size: 11px;
    font-weight: 700;
}}
QLabel#NavigationArrow {{
    color: {muted};
    font-size: 10px;
}}
*[hover="true"] QLabel#NavigationHeader,
*[hover="true"] QLabel#NavigationArrow {{
    color: {accent};
}}
/* Seitenleiste: die Seitenknoepfe (der aktive setzt seine Farben selbst) */
kd--studio--widgets--navigation--KDSidebarButton {{
    color: {sidebar_text};
}}

/* Karten und Seiten */
QFrame#DashboardCard:hover {{
    border-color: {accent};
}}
/* Die selbstgezeichnete Karte ist in jedem Theme dunkel: ihre Texte bleiben hell. */
kd--studio--widgets--cards--KavoDrellCard QLabel {{
    color: #e8eef5;
}}
QLabel#CardTitle {{
    color: #f2f8ff;
    font-size: 16px;
    font-weight: 700;
}}
/* Die Mediathek stellt ihre Titel auf den Seitengrund: sie tragen dessen Textfarbe. */
QWidget#MediaLibraryPage QLabel#CardTitle {{
    color: {text};
}}
QLabel#KDPageTitle {{
    color: {accent};
    font-size: 26px;
    font-weight: 800;
}}
/* Seitentitel in den festen Farben des Studios; auf hellem Grund ein dunkleres Blau, das sich
   auch dort abhebt (mindestens 3:1 fuer grosse Schrift). */
QLabel#PageTitleSky, QLabel#UpdateHeading {{
    color: {title_sky};
}}
QLabel#PageTitleBlue {{
    color: {title_blue};
}}
QLabel#KDPageSubtitle {{
    color: {muted};
    font-size: 14px;
}}
QLabel#KDSectionTitle {{
    color: {text};
    font-size: 17px;
    font-weight: 700;
}}
QLineEdit#KDTextField {{
    border-radius: 10px;
}}

/* Eingabefelder: Schrittknoepfe und Auswahlpfeil stehen innerhalb des runden Rahmens und zeigen
   ihre Pfeile (Bilder unter images/ neben den Themes, ueber das Praefix "theme:"). */
QAbstractSpinBox {{
    padding-right: 28px;
}}
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {{
    subcontrol-origin: padding;
    width: 22px;
    border: none;
    border-left: 1px solid {border};
    background-color: {surface2};
}}
QAbstractSpinBox::up-button {{
    subcontrol-position: top right;
    border-top-right-radius: 7px;
}}
QAbstractSpinBox::down-button {{
    subcontrol-position: bottom right;
    border-bottom-right-radius: 7px;
}}
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover,
QComboBox::drop-down:hover, QDateTimeEdit::drop-down:hover {{
    background-color: {accent2};
}}
QAbstractSpinBox::up-arrow {{
    image: url(theme:images/{name}/arrow-up.svg);
    width: 10px;
    height: 6px;
}}
QAbstractSpinBox::down-arrow, QComboBox::down-arrow, QDateTimeEdit::down-arrow {{
    image: url(theme:images/{name}/arrow-down.svg);
    width: 10px;
    height: 6px;
}}
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off {{
    image: url(theme:images/{name}/arrow-up-off.svg);
}}
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off,
QComboBox::down-arrow:disabled, QDateTimeEdit::down-arrow:disabled {{
    image: url(theme:images/{name}/arrow-down-off.svg);
}}
QComboBox, QDateTimeEdit[calendarPopup="true"] {{
    padding-right: 30px;
}}
QComboBox::drop-down, QDateTimeEdit::drop-down {{
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 24px;
    border: none;
    border-left: 1px solid {border};
    border-top-right-radius: 7px;
    border-bottom-right-radius: 7px;
    background-color: {surface2};
}}

/* Haken: auch ein leeres Kaestchen hat einen deutlichen Rand. */
QCheckBox::indicator {{
    width: 16px;
    height: 16px;
    border: 1px solid {outline};
    border-radius: 4px;
    background-color: {surface2};
}}
QCheckBox::indicator:checked {{
    background-color: {accent};
    border-color: {accent};
    image: url(theme:images/{name}/check.svg);
}}
QCheckBox::indicator:disabled {{
    border-style: dashed;
}}

/* Gesperrte und schreibgeschuetzte Felder sehen nicht wie Eingabefelder aus: der Grund der
   Flaeche, ein gestrichelter Rand, gesperrte zudem in gedaempfter Schrift. Mehrzeilige
   Lesefelder (Verlaeufe, Vorschauen) tragen nur den Grund der Flaeche. */
QLineEdit[readOnly="true"], QAbstractSpinBox[readOnly="true"] {{
    background-color: {bg};
    border: 1px dashed {border};
}}
QPlainTextEdit[readOnly="true"], QTextEdit[readOnly="true"] {{
    background-color: {bg};
}}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QAbstractSpinBox:disabled,
QComboBox:disabled {{
    background-color: {bg};
    color: {muted};
    border: 1px dashed {border};
}}
QComboBox::drop-down:disabled, QAbstractSpinBox::up-button:disabled,
QAbstractSpinBox::down-button:disabled, QDateTimeEdit::drop-down:disabled {{
    background-color: {bg};
}}

/* Assistent: Schrittkreise und Titel */
QLabel#WizardStepCircleInactive {{
    background-color: {surface2};
    color: {muted};
    border: 2px solid {border};
    border-radius: 21px;
    font-size: 15px;
    font-weight: 700;
}}
QLabel#WizardStepCircleActive {{
    background-color: {accent};
    color: {button_text};
    border: 2px solid {accent};
    border-radius: 21px;
    font-size: 16px;
    font-weight: 800;
}}
QLabel#WizardStepCircleCompleted {{
    background-color: {completed};
    color: #ffffff;
    border: 2px solid {completed};
    border-radius: 21px;
    font-size: 16px;
    font-weight: 800;
}}
QLabel#WizardStepLabel {{
    color: {muted};
    font-size: 12px;
    font-weight: 600;
}}

/* Einrichtungsassistent: Seiten und Ladeansicht */
QLabel#WizardTitle {{
    color: {accent};
    font-size: 26px;
    font-weight: 800;
}}
QLabel#WizardHeadline {{
    color: {text};
    font-size: 18px;
    font-weight: 700;
}}
QLabel#WizardStep {{
    color: {muted};
    font-size: 15px;
    padding: 2px 0;
}}
QLabel#WizardError {{
    color: #e74c3c;
    font-weight: 600;
}}
QLabel#OnboardingLoadingTitle {{
    color: {accent};
    font-size: 28px;
    font-weight: 800;
}}
QLabel#OnboardingLoadingSubtitle {{
    color: {text};
    font-size: 15px;
}}
QProgressBar#OnboardingLoadingProgress {{
    background-color: {surface2};
    border: 1px solid {border};
    border-radius: 7px;
    min-height: 14px;
    max-height: 14px;
}}
QProgressBar#OnboardingLoadingProgress::chunk {{
    background-color: {accent};
    border-radius: 6px;
}}
QLabel#OnboardingLoadingStatus {{
    color: {muted};
    font-size: 13px;
}}

/* Eingabefelder der Datensatz-Editoren */
QLabel#PropertyTitle {{
    color: {accent};
    font-size: 12px;
    font-weight: 700;
}}
QWidget#PropertyCheckboxGroup {{
    background: transparent;
}}
QCheckBox#PropertyCheckbox {{
    color: {text};
    background: transparent;
    spacing: 8px;
    padding: 2px 8px;
    border-radius: 6px;
}}
QCheckBox#PropertyCheckbox:hover {{
    background-color: {surface2};
}}
QCheckBox#PropertyCheckbox::indicator {{
    width: 16px;
    height: 16px;
    border: 1px solid {outline};
    border-radius: 4px;
    background-color: {surface2};
}}
QCheckBox#PropertyCheckbox::indicator:checked {{
    background-color: {accent};
    border-color: {accent};
}}
/* Die gemalte Karte ist in jedem Theme dunkel: das leere Kaestchen traegt dort einen hellen Rand. */
kd--studio--widgets--cards--KavoDrellCard QCheckBox::indicator:unchecked,
kd--studio--widgets--cards--KavoDrellCard QCheckBox#PropertyCheckbox::indicator:unchecked {{
    border-color: {card_outline};
    background-color: {card_box};
}}
"""


ROLES = ("bg", "surface", "surface2", "text", "muted", "border", "accent", "accent2",
         "button_text")


# The sidebar's page buttons are pale on the dark themes; a light theme draws the area behind them
# light, so there they take the theme's text colour.
SIDEBAR_TEXT = "#d0deea"


def is_light(colour):
    red, green, blue = (int(colour[i:i + 2], 16) for i in (1, 3, 5))
    return 0.299 * red + 0.587 * green + 0.114 * blue > 128


# The page titles' fixed blues of the dark themes, and the one that stands out on a light ground.
TITLE_SKY = "#38bdf8"
TITLE_BLUE = "#4FC3F7"
TITLE_ON_LIGHT = "#127ea6"
# The unchecked box on the painted card (#252525 in every theme).
CARD_OUTLINE = "#8fa3b8"
CARD_BOX = "#2d2d2d"

# A light theme's additions: the painted card stays dark there, so its ticks keep light text and a
# dark highlight.
LIGHT_THEME_ADDITIONS = """/* Auf der dunklen Karte tragen die Haken helle Texte und eine dunkle Hervorhebung. */
kd--studio--widgets--cards--KavoDrellCard QCheckBox#PropertyCheckbox {
    color: #e8eef5;
}
kd--studio--widgets--cards--KavoDrellCard QCheckBox#PropertyCheckbox:hover {
    background-color: #33424a;
}
"""


def generate_themes(out):
    for name, *colours in PALETTES:
        roles = dict(zip(ROLES, colours))
        light = is_light(roles["bg"])
        sidebar_text = roles["text"] if light else SIDEBAR_TEXT
        sheet = THEME_TEMPLATE.format(title=THEME_TITLES[name], name=name, completed=COMPLETED,
                                      sidebar_text=sidebar_text, outline=roles["muted"],
                                      card_outline=CARD_OUTLINE, card_box=CARD_BOX,
                                      title_sky=TITLE_ON_LIGHT if light else TITLE_SKY,
                                      title_blue=TITLE_ON_LIGHT if light else TITLE_BLUE,
                                      **roles)
        if light:
            sheet += LIGHT_THEME_ADDITIONS
        write_text(os.path.join(out, "themes", name + ".qss"), sheet)
        generate_control_images(os.path.join(out, "themes", "images", name), roles)


# The arrows of the number boxes and choices and the tick of a check box, in a theme's colours.
def control_image(width, height, path, colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
            '<path d="%s" fill="none" stroke="%s" stroke-width="1.7" stroke-linecap="round" '
            'stroke-linejoin="round"/></svg>\n' % (width, height, width, height, path, colour))


def generate_control_images(folder, roles):
    images = {
        "arrow-up.svg": control_image(10, 6, "M1 5 L5 1 L9 5", roles["text"]),
        "arrow-down.svg": control_image(10, 6, "M1 1 L5 5 L9 1", roles["text"]),
        "arrow-up-off.svg": control_image(10, 6, "M1 5 L5 1 L9 5", roles["muted"]),
        "arrow-down-off.svg": control_image(10, 6, "M1 1 L5 5 L9 1", roles["muted"]),
        "check.svg": control_image(16, 16, "M4 8.5 L7 11.5 L12.5 5", roles["button_text"]),
    }
    for file, text in images.items():
        write_text(os.path.join(folder, file), text)


# --------------------------------------------------------------------------------------------
# SVG icons: simple line drawings on a 24 x 24 grid.

def cog_path(cx, cy, outer, inner, teeth):
    points = []
    steps = teeth * 4
    for i in range(steps):
        angle = 2 * math.pi * i / steps - math.pi / 2
        radius = outer if (i % 4) in (1, 2) else inner
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return "M" + " L".join("%.2f %.2f" % point for point in points) + " Z"


def svg(elements, stroke):
    body = "\n".join("  " + element for element in elements)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" '
            'fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round" '
            'stroke-linejoin="round">\n%s\n</svg>\n' % (stroke, body))


def p(d):
    return '<path d="%s"/>' % d


def circle(cx, cy, r, fill=False, colour=None):
    extra = ' fill="%s" stroke="none"' % colour if fill else ""
    return '<circle cx="%g" cy="%g" r="%g"%s/>' % (cx, cy, r, extra)


def rect(x, y, w, h, rx=2):
    return '<rect x="%g" y="%g" width="%g" height="%g" rx="%g"/>' % (x, y, w, h, rx)


def ellipse(cx, cy, rx, ry):
    return '<ellipse cx="%g" cy="%g" rx="%g" ry="%g"/>' % (cx, cy, rx, ry)


NAV_STROKE = "#cfe3f3"

NAVIGATION_ICONS = {
    "dashboard": [rect(3, 3, 7, 9), rect(14, 3, 7, 5), rect(14, 12, 7, 9), rect(3, 16, 7, 5)],
    "notifications": [p("M6 16v-5a6 6 0 0 1 12 0v5l2 2H4z"), p("M10 20a2 2 0 0 0 4 0")],
    "members": [circle(9, 8, 3.5), p("M3 20c0-3.5 2.7-6 6-6s6 2.5 6 6"), circle(17, 9, 2.5),
                p("M16.5 14.2c2.6.4 4.5 2.6 4.5 5.8")],
    "campaigns": [ellipse(12, 16, 4.5, 3.6), circle(5.8, 10.5, 1.9), circle(9.6, 6.4, 1.9),
                  circle(14.4, 6.4, 1.9), circle(18.2, 10.5, 1.9)],
    "workflows": [rect(4, 3, 16, 18), p("M8 9l2 2 4-4"), p("M8 16h8")],
    "automation": [p("M13 2L5 14h6l-1 8 8-12h-6z")],
    "documents": [p("M6 2h8l5 5v15H6z"), p("M14 2v5h5"), p("M9 13h7M9 17h7")],
    "finance": [circle(12, 12, 9), p("M15.5 8.6a4.6 4.6 0 1 0 0 6.8"), p("M7.5 11h6M7.5 13.2h6")],
    "analytics": [p("M3 21h18"), p("M6 17v-5"), p("M10.5 17V7"), p("M15 17v-8"), p("M19.5 17V4")],
    "chat": [p("M4 5h16v11H9l-5 4z"), p("M8 9.5h8M8 12.5h5")],
    "discord": [p("M7 6c-2 .5-3.4 1.4-4 3-1 3-1 6 0 9 1.8 1 3.4 1.5 5 1.5l1-2.5h6l1 2.5c1.6 0 "
                  "3.2-.5 5-1.5 1-3 1-6 0-9-.6-1.6-2-2.5-4-3l-1 2H8z"),
                circle(9, 13, 1.3, True, NAV_STROKE), circle(15, 13, 1.3, True, NAV_STROKE)],
    "drellfeed": [circle(6, 12, 2.5), circle(18, 6, 2.5), circle(18, 18, 2.5),
                  p("M8.2 10.9l7.6-3.8M8.2 13.1l7.6 3.8")],
    "portal": [p("M3 11l9-7 9 7v10H3z"), p("M9.5 21v-6h5v6")],
    "mobile": [rect(7, 2, 10, 20), p("M11 18h2")],
    "communications": [p("M3 10v4h3l7 4V6l-7 4z"), p("M16 9a4 4 0 0 1 0 6"),
                       p("M18.5 6.5a8 8 0 0 1 0 11")],
    "media": [rect(3, 4, 18, 16), circle(9, 10, 2), p("M3 18l5-5 4 4 3-3 6 6")],
    "media_factory": [rect(3, 7, 18, 13), p("M3 7l3-4h4l-3 4M10 7l3-4h4l-3 4"),
                      p("M10 11v6l5-3z")],
    "encyclopedia": [p("M4 4h6a2 2 0 0 1 2 2v14a2 2 0 0 0-2-2H4z"),
                     p("M20 4h-6a2 2 0 0 0-2 2v14a2 2 0 0 1 2-2h6z")],
    "sources": [p("M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"),
                p("M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1")],
    "roles": [p("M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"), p("M9 12l2 2 4-4")],
    "permissions": [circle(8, 15, 4), p("M11 12l9-9M17 6l3 3M14.5 8.5l2 2")],
    "logs": [circle(12, 12, 9), p("M12 7v5l3 2")],
    "settings": [p(cog_path(12, 12, 9.5, 7.2, 8)), circle(12, 12, 3)],
    "orvane": [circle(12, 12, 9), ellipse(12, 12, 4, 9), p("M3 12h18")],
    "integrations": [p("M9 3v4M15 3v4"), p("M6 7h12v4a6 6 0 0 1-12 0z"), p("M12 17v4")],
    "security_center": [rect(5, 11, 14, 10), p("M8 11V8a4 4 0 0 1 8 0v3"),
                        circle(12, 16, 1.2, True, NAV_STROKE)],
    "reliability": [p("M3 12h4l2-5 4 10 2-5h6")],
    "release_center": [p("M12 2c3 2 5 6 5 10l-2 4H9l-2-4c0-4 2-8 5-10z"), circle(12, 10, 1.8),
                       p("M9 16l-2 4 3-1M15 16l2 4-3-1")],
    "developer": [p("M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16")],
    "onboarding": [p("M5 21V4M5 4h11l-2 4 2 4H5")],
    "profile": [circle(12, 8, 4), p("M4 21c0-4.4 3.6-8 8-8s8 3.6 8 8")],
}

# A middle tone that reads on light and on dark surfaces alike.
MATERIAL_STROKE = "#6c9cc4"

MATERIAL_ICONS = {
    "tag": [p("M5 9h14M5 15h14M10 3L8 21M16 3l-2 18")],
    "volume_up": [p("M4 9v6h4l5 4V5L8 9z"), p("M16 9a4 4 0 0 1 0 6"),
                  p("M18.5 6.5a8 8 0 0 1 0 11")],
    "campaign": NAVIGATION_ICONS["communications"],
    "forum": [p("M3 4h12v8H7l-4 3z"), p("M9 16h8l4 3V8h-3")],
    "folder": [p("M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z")],
    "mic": [rect(9, 3, 6, 11, 3), p("M6 11a6 6 0 0 0 12 0"), p("M12 17v4M9 21h6")],
    "lock": [rect(5, 11, 14, 10), p("M8 11V8a4 4 0 0 1 8 0v3")],
    "event": [rect(3, 5, 18, 16), p("M3 10h18M8 3v4M16 3v4"), p("M8 14h3v3H8z")],
    "chat": NAVIGATION_ICONS["chat"],
    "settings": NAVIGATION_ICONS["settings"],
    "person": NAVIGATION_ICONS["profile"],
    "group": NAVIGATION_ICONS["members"],
    "search": [circle(10.5, 10.5, 6.5), p("M15.5 15.5L21 21")],
    "refresh": [p("M20 11a8 8 0 1 0-2.3 5.7"), p("M20 4v7h-7")],
    "add": [p("M12 5v14M5 12h14")],
    "delete": [p("M4 7h16"), p("M9 7V4h6v3"), p("M6 7l1 14h10l1-14"), p("M10 11v6M14 11v6")],
    "edit": [p("M4 20h4L19 9l-4-4L4 16z"), p("M13.5 6.5l4 4")],
    "check": [p("M5 12.5l4.5 4.5L19 7")],
    "close": [p("M6 6l12 12M18 6L6 18")],
    "info": [circle(12, 12, 9), p("M12 11v6"), circle(12, 7.5, 1.1, True, MATERIAL_STROKE)],
    "warning": [p("M12 3l10 18H2z"), p("M12 10v5"), circle(12, 18, 1.1, True, MATERIAL_STROKE)],
    "error": [circle(12, 12, 9), p("M9 9l6 6M15 9l-6 6")],
    "notifications": NAVIGATION_ICONS["notifications"],
    "home": NAVIGATION_ICONS["portal"],
    "visibility": [p("M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"), circle(12, 12, 3)],
    "link": NAVIGATION_ICONS["sources"],
    "rules": [p("M9 6h11M9 12h11M9 18h11"), p("M4 6l1 1 2-2M4 12l1 1 2-2M4 18l1 1 2-2")],
    "thread": [p("M4 4v9a4 4 0 0 0 4 4h12"), p("M16 13l4 4-4 4")],
    "stage": [circle(12, 9, 3), p("M6 20a6 6 0 0 1 12 0"), p("M4.5 5a10 10 0 0 0 0 10"),
              p("M19.5 5a10 10 0 0 1 0 10")],
    "shield": [p("M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z")],
    "folder_off": [p("M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"),
                   p("M3 3l18 18")],
    "headset": [p("M4 15v-3a8 8 0 0 1 16 0v3"), rect(3, 14, 4, 6, 1.5), rect(17, 14, 4, 6, 1.5)],
    "gavel": [p("M13 3l8 8-3 3-8-8z"), p("M12 10l-8.5 8.5"), p("M12 21h9")],
    "confirmation_number": [p("M3 7a1 1 0 0 1 1-1h16a1 1 0 0 1 1 1v3a2 2 0 0 0 0 4v3a1 1 0 0 1-1 "
                              "1H4a1 1 0 0 1-1-1v-3a2 2 0 0 0 0-4z"),
                            p("M15 6v2M15 11v2M15 16v2")],
    "support_agent": [circle(12, 10, 4), p("M6 10a6 6 0 0 1 12 0"), p("M18 10v3a3 3 0 0 1-3 3h-2"),
                      p("M5 21c0-3 3-5 7-5s7 2 7 5")],
}


def generate_icons(out):
    for name, elements in NAVIGATION_ICONS.items():
        write_text(os.path.join(out, "icons", "navigation", name + ".svg"),
                   svg(elements, NAV_STROKE))
    for name, elements in MATERIAL_ICONS.items():
        # The filled dots carry the navigation colour; recolour them with the stroke.
        text = svg(elements, MATERIAL_STROKE).replace(NAV_STROKE, MATERIAL_STROKE)
        write_text(os.path.join(out, "icons", "material", name + ".svg"), text)


# --------------------------------------------------------------------------------------------
# Logos and the studio icon: a paw print in a blue disc, drawn with signed distances so that the
# edges are smooth at every size.

def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ellipse_distance(x, y, cx, cy, rx, ry):
    dx, dy = (x - cx) / rx, (y - cy) / ry
    return (math.hypot(dx, dy) - 1.0) * min(rx, ry)


# Toe ellipses and the main pad, in units of the logo's side.
PAW = [
    (0.500, 0.625, 0.165, 0.130),
    (0.315, 0.445, 0.062, 0.080),
    (0.430, 0.335, 0.066, 0.086),
    (0.570, 0.335, 0.066, 0.086),
    (0.685, 0.445, 0.062, 0.080),
]


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a straight-alpha pixel."""
    out_alpha = alpha + dst[3] * (1 - alpha)
    if out_alpha <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    channels = tuple((colour[i] * alpha + dst[i] * dst[3] * (1 - alpha)) / out_alpha
                     for i in range(3))
    return channels + (out_alpha,)


def coverage(distance, size):
    return max(0.0, min(1.0, 0.5 - distance * size))


def logo_pixels(size):
    top = (0x25, 0xC9, 0xF4)
    bottom = (0x2F, 0x7D, 0xF4)
    white = (255, 255, 255)
    rows = []
    for py in range(size):
        row = []
        y = (py + 0.5) / size
        for px in range(size):
            x = (px + 0.5) / size
            pixel = (0.0, 0.0, 0.0, 0.0)
            radius = math.hypot(x - 0.5, y - 0.5)
            disc = coverage(radius - 0.47, size)
            if disc > 0:
                pixel = over(pixel, mix(top, bottom, (x + y) / 2), disc)
                ring = coverage(abs(radius - 0.415) - 0.008, size) * 0.45
                if ring > 0:
                    pixel = over(pixel, white, ring)
                paw = min(ellipse_distance(x, y, *shape) for shape in PAW)
                cover = coverage(paw, size)
                if cover > 0:
                    pixel = over(pixel, white, cover)
            row.extend((round(pixel[0]), round(pixel[1]), round(pixel[2]),
                        round(pixel[3] * 255)))
        rows.append(row)
    return rows


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


WHITE_LOGO = """<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <circle cx="128" cy="128" r="106" fill="none" stroke="#ffffff" stroke-width="5" opacity="0.6"/>
{shapes}
</svg>
"""


def generate_logos(out):
    cache = {}

    def image(size):
        if size not in cache:
            cache[size] = png(size, size, logo_pixels(size))
        return cache[size]

    write_bytes(os.path.join(out, "logos", "studio_logo.png"), image(512))
    write_bytes(os.path.join(out, "logos", "studio_logo_small.png"), image(64))
    shapes = "\n".join(
        '  <ellipse cx="%.1f" cy="%.1f" rx="%.1f" ry="%.1f" fill="#ffffff"/>' %
        (cx * 256, cy * 256, rx * 256, ry * 256) for cx, cy, rx, ry in PAW)
    write_text(os.path.join(out, "logos", "studio_logo_white.svg"),
               WHITE_LOGO.format(shapes=shapes))
    write_bytes(os.path.join(out, "icons", "studio.ico"),
                ico([(size, image(size)) for size in (16, 32, 48, 256)]))
    write_bytes(os.path.join(out, "icons", "studio.png"), image(256))
    # The first-run wizard's welcome picture and the logo widget's picture lie beside the
    # resources folder, below the program files' root.
    assets = os.path.join(os.path.dirname(os.path.abspath(out)), "assets")
    write_bytes(os.path.join(assets, "branding", "logo.png"), image(512))
    write_bytes(os.path.join(assets, "images", "logo.png"), image(512))


# --------------------------------------------------------------------------------------------
# Sounds: short synthesised chimes, 22050 Hz, 16-bit mono. Each event has a melody; the presets
# play the same melodies with another timbre.

RATE = 22050


def note(name):
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semitone = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semitone += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semitone -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((semitone + 12 * (octave - 4)) / 12)


# (note, start in seconds, length in seconds)
MELODIES = {
    "startup": [("C5", 0.00, 0.30), ("E5", 0.10, 0.30), ("G5", 0.20, 0.30), ("C6", 0.30, 0.45)],
    "login": [("G5", 0.00, 0.22), ("D6", 0.12, 0.38)],
    "unlock": [("E5", 0.00, 0.12), ("A5", 0.07, 0.12), ("E6", 0.14, 0.25)],
    "success": [("E5", 0.00, 0.18), ("G#5", 0.09, 0.18), ("B5", 0.18, 0.32)],
    "warning": [("A5", 0.00, 0.16), ("A5", 0.20, 0.26)],
    "error": [("E4", 0.00, 0.20), ("Bb3", 0.15, 0.38)],
    "bot_start": [("C5", 0.00, 0.14), ("G5", 0.10, 0.14), ("C6", 0.20, 0.30)],
    "bot_stop": [("C6", 0.00, 0.14), ("G5", 0.10, 0.14), ("C5", 0.20, 0.30)],
}

FILES = {
    "startup": "startup.wav", "login": "login.wav", "unlock": "unlock.wav",
    "success": "success.wav", "warning": "warning.wav", "error": "error.wav",
    "bot_start": "bot-start.wav", "bot_stop": "bot-stop.wav",
}


def voice_standard(freq, t, length):
    attack = min(1.0, t / 0.008)
    release = math.exp(-4.0 * t / length)
    tone = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
    return tone * attack * release


def voice_ocean(freq, t, length):
    # Rounder and lower, with a slow swell like a wave.
    freq /= 2
    attack = min(1.0, t / 0.04)
    release = math.exp(-2.5 * t / length)
    swell = 0.75 + 0.25 * math.sin(2 * math.pi * 5.0 * t)
    tone = math.sin(2 * math.pi * freq * t) + 0.15 * math.sin(6 * math.pi * freq * t)
    return tone * attack * release * swell


def voice_aurora(freq, t, length):
    # Bell-like: partials that are not whole multiples, each fading at its own pace.
    attack = min(1.0, t / 0.003)
    partials = ((1.0, 1.0, 3.0), (2.76, 0.45, 5.0), (5.40, 0.25, 8.0), (8.93, 0.12, 12.0))
    tone = sum(level * math.exp(-decay * t / (length * 2)) * math.sin(2 * math.pi * freq * ratio * t)
               for ratio, level, decay in partials)
    return tone * attack


VOICES = {"": voice_standard, "ocean": voice_ocean, "aurora": voice_aurora}
TAILS = {"": 0.10, "ocean": 0.25, "aurora": 0.45}


def render_melody(melody, voice, tail):
    end = max(start + length for _, start, length in melody) + tail
    samples = [0.0] * int(end * RATE)
    for name, start, length in melody:
        freq = note(name)
        first = int(start * RATE)
        count = int((length + tail) * RATE)
        for i in range(count):
            index = first + i
            if index >= len(samples):
                break
            samples[index] += voice(freq, i / RATE, length)
    peak = max(abs(s) for s in samples) or 1.0
    fade = int(0.01 * RATE)
    frames = bytearray()
    for index, sample in enumerate(samples):
        gain = min(1.0, (len(samples) - index) / fade)
        frames += struct.pack("<h", int(round(sample / peak * 0.6 * 32767 * gain)))
    return bytes(frames)


def write_wav(path, frames):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as handle:
        handle.setnchannels(1)
        handle.setsampwidth(2)
        handle.setframerate(RATE)
        handle.writeframes(frames)


def generate_sounds(out):
    for preset, voice in VOICES.items():
        folder = os.path.join(out, "sounds") if not preset else os.path.join(
            out, "sounds", "presets", preset)
        for event, melody in MELODIES.items():
            write_wav(os.path.join(folder, FILES[event]),
                      render_melody(melody, voice, TAILS[preset]))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "resources")
    generate_themes(out)
    generate_icons(out)
    generate_logos(out)
    generate_sounds(out)
    print("resources written to", out)


if __name__ == "__main__":
    main()
