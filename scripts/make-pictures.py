#!/usr/bin/env python3
"""Writes the program's own pictures (data/pictures/*.svg) and the application icon's PNG
sizes (data/icons/). The program prefers the desktop's icon theme and falls back to these.
Run it again after changing a picture; the PNGs need rsvg-convert (Debian: librsvg2-bin)."""

import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
PICTURES = ROOT / "data" / "pictures"
ICONS = ROOT / "data" / "icons"

GREEN, DARK, RED, AMBER, BLUE, GREY = "#5a6e31", "#3b4a1e", "#c62828", "#e0a000", "#2f6db5", "#7a7a7a"


def svg(body, size=32):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n{body}\n</svg>\n')


def disc(colour, size=12):
    r = size / 2
    return f'<circle cx="{r}" cy="{r}" r="{r - 0.5}" fill="{colour}"/>'


# 12 x 12 state pictures of the list, by download state.
STATES = {
    "state-pause": disc(GREY) + '<rect x="3.5" y="3" width="1.8" height="6" fill="#fff"/>'
                   '<rect x="6.7" y="3" width="1.8" height="6" fill="#fff"/>',
    "state-pausing": disc(GREY) + '<rect x="3.5" y="3" width="1.8" height="6" fill="#fff"/>'
                     '<rect x="6.7" y="3" width="1.8" height="6" fill="#fff" opacity="0.5"/>',
    "state-downloaded": disc(GREEN) + '<path d="M3 6.2 L5.2 8.4 L9.2 3.8" fill="none" '
                        'stroke="#fff" stroke-width="1.6" stroke-linecap="round"/>',
    "state-downloading": disc(BLUE) + '<path d="M6 2.5 V8 M3.5 5.8 L6 8.5 L8.5 5.8" '
                         'fill="none" stroke="#fff" stroke-width="1.5" stroke-linecap="round"/>',
    "state-error": disc(RED) + '<path d="M3.8 3.8 L8.2 8.2 M8.2 3.8 L3.8 8.2" stroke="#fff" '
                   'stroke-width="1.6" stroke-linecap="round"/>',
    "state-erroring": disc(RED) + '<path d="M3.8 3.8 L8.2 8.2 M8.2 3.8 L3.8 8.2" stroke="#fff" '
                      'stroke-width="1.6" stroke-linecap="round" opacity="0.5"/>',
    "state-waiting": disc(AMBER) + '<path d="M6 3 V6 L8 7.3" fill="none" stroke="#fff" '
                     'stroke-width="1.4" stroke-linecap="round"/>',
    # Overlaid on a state picture for a scheduled entry.
    "mark-scheduled": '<circle cx="9" cy="9" r="3" fill="#fff"/><circle cx="9" cy="9" r="2.4" '
                      f'fill="{DARK}"/><path d="M9 7.6 V9 H10.2" fill="none" stroke="#fff" '
                      'stroke-width="0.8"/>',
    "sort-ascending": f'<path d="M6 3 L10 9 H2 Z" fill="{GREY}"/>',
    "sort-descending": f'<path d="M6 9 L10 3 H2 Z" fill="{GREY}"/>',
    "resume-yes": f'<path d="M2 6 A4 4 0 1 1 6 10" fill="none" stroke="{GREEN}" '
                  f'stroke-width="1.6"/><path d="M0.5 5 L2 7.5 L3.8 5 Z" fill="{GREEN}"/>',
    "resume-no": f'<path d="M2 6 A4 4 0 1 1 6 10" fill="none" stroke="{GREY}" '
                 f'stroke-width="1.6"/><path d="M3 3 L9 9" stroke="{RED}" stroke-width="1.6"/>',
}

def stroke(width=2.5):
    return (f'fill="none" stroke="{DARK}" stroke-width="{width}" stroke-linecap="round" '
            'stroke-linejoin="round"')


STROKE = stroke()

# 32 x 32 pictures of the main window's actions, named by their freedesktop icon names.
ACTIONS = {
    "list-add": f'<circle cx="16" cy="16" r="13" fill="{GREEN}"/>'
                '<path d="M16 9 V23 M9 16 H23" stroke="#fff" stroke-width="3.5" stroke-linecap="round"/>',
    "media-playback-start": f'<path d="M9 5 L27 16 L9 27 Z" fill="{GREEN}"/>',
    "media-playback-pause": f'<rect x="7" y="5" width="7" height="22" rx="1.5" fill="{AMBER}"/>'
                            f'<rect x="18" y="5" width="7" height="22" rx="1.5" fill="{AMBER}"/>',
    "media-seek-forward": f'<path d="M3 6 L16 16 L3 26 Z M16 6 L29 16 L16 26 Z" fill="{GREEN}"/>',
    "media-playback-stop": f'<rect x="6" y="6" width="20" height="20" rx="2.5" fill="{RED}"/>',
    "x-office-calendar": f'<rect x="4" y="6" width="24" height="22" rx="2" fill="#fff" stroke="{DARK}" stroke-width="2"/>'
                         f'<rect x="4" y="6" width="24" height="6" fill="{GREEN}"/>'
                         f'<path d="M9 3 V9 M23 3 V9" {STROKE}/>'
                         f'<path d="M9 17 H12 M15 17 H18 M21 17 H23 M9 22 H12 M15 22 H18" {stroke(2)}/>',
    "edit-delete": f'<path d="M8 10 H24 L22.5 28 H9.5 Z" fill="{GREY}"/>'
                   f'<path d="M5 8 H27 M13 5 H19" {STROKE}/>'
                   '<path d="M13 14 V24 M19 14 V24" stroke="#fff" stroke-width="2" stroke-linecap="round"/>',
    "edit-copy": f'<rect x="4" y="4" width="16" height="19" rx="1.5" fill="#fff" stroke="{DARK}" stroke-width="2"/>'
                 f'<rect x="12" y="10" width="16" height="19" rx="1.5" fill="#fff" stroke="{DARK}" stroke-width="2"/>',
    "document-properties": f'<path d="M7 3 H20 L26 9 V29 H7 Z" fill="#fff" stroke="{DARK}" stroke-width="2" stroke-linejoin="round"/>'
                           f'<path d="M11 14 H22 M11 19 H22 M11 24 H18" {stroke(2)}/>',
    "application-exit": f'<path d="M14 5 H6 V27 H14" {STROKE}/>'
                        f'<path d="M12 16 H27 M21 10 L27 16 L21 22" fill="none" stroke="{RED}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>',
    "folder-open": f'<path d="M3 8 H12 L15 11 H27 V26 H3 Z" fill="{AMBER}"/>'
                   '<path d="M3 26 L7 15 H30 L27 26 Z" fill="#f4c542"/>',
    "view-refresh": f'<path d="M25 16 A9 9 0 1 1 22 9.3" fill="none" stroke="{GREEN}" stroke-width="3.5" stroke-linecap="round"/>'
                    f'<path d="M18 4 L26 6 L21.5 12.5 Z" fill="{GREEN}"/>',
}


def app_icon(arrow_y=0.0, size=64):
    """The application icon: a download arrow into a tray; arrow_y moves the arrow for the
    tray animation's frames."""
    return svg(
        f'<rect x="3" y="3" width="58" height="58" rx="13" fill="{GREEN}"/>'
        '<rect x="3" y="3" width="58" height="29" rx="13" fill="#6f8a3b"/>'
        f'<path d="M14 42 V50 H50 V42" fill="none" stroke="#fff" stroke-width="5" '
        'stroke-linecap="round" stroke-linejoin="round"/>'
        f'<g transform="translate(0 {arrow_y})"><path d="M32 10 V36 M21 26 L32 37 L43 26" '
        'fill="none" stroke="#fff" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/></g>',
        size)


def main():
    PICTURES.mkdir(parents=True, exist_ok=True)
    for name, body in STATES.items():
        (PICTURES / f"{name}.svg").write_text(svg(body, 12))
    for name, body in ACTIONS.items():
        (PICTURES / f"{name}.svg").write_text(svg(body, 32))
    for frame, y in enumerate([-6, -3, 0, 3]):
        (PICTURES / f"tray-{frame}.svg").write_text(app_icon(y))
    (PICTURES / "tarvex.svg").write_text(app_icon())
    for size in (16, 24, 32, 48, 64, 128, 256):
        target = ICONS / f"{size}x{size}" / "tarvex.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", str(target),
                        str(PICTURES / "tarvex.svg")], check=True)


if __name__ == "__main__":
    main()
