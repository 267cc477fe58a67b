// The board: chessground with the page's additions. Its position on the
// page is read again at each pointer event (chessground keeps it from the
// last scroll or resize, and a header that grows would shift every tap);
// a pawn that reaches the last rank asks which piece it becomes; arrows
// show the engine's best moves; the board flips.
import { Chessground } from "chessground";
import "chessground/assets/chessground.base.css";
import "chessground/assets/chessground.brown.css";
import "chessground/assets/chessground.cburnett.css";

const pieceNames = { q: "Queen", r: "Rook", b: "Bishop", n: "Knight" };

export class Board {
  // onMove(from, to, promotion) after a move by hand; onCancel() when a
  // promotion is called off (a click beside the pieces, or Escape).
  constructor(element, onMove, onCancel) {
    this.element = element;
    this.onMove = onMove;
    this.onCancel = onCancel;
    this.isPromotion = () => false;
    this.cg = Chessground(element, {
      coordinates: true,
      movable: { free: false, showDests: true, events: { after: (from, to) => this.#moved(from, to) } },
      drawable: { enabled: true, visible: true },
    });
    for (const type of ["mousedown", "touchstart", "pointerdown"])
      element.addEventListener(type, () => this.cg.state.dom.bounds.clear(), { capture: true, passive: true });
    this.chooser = document.createElement("div");
    this.chooser.id = "promotion";
    this.chooser.className = "hidden";
    this.chooser.setAttribute("role", "dialog");
    this.chooser.setAttribute("aria-label", "Promote to");
    this.chooser.addEventListener("click", (event) => {
      if (event.target === this.chooser) this.#cancel();
    });
    document.addEventListener("keydown", (event) => {
      if (event.key === "Escape" && this.chooser.className !== "hidden") this.#cancel();
    });
    element.parentElement.append(this.chooser);
  }

  get orientation() {
    return this.cg.state.orientation;
  }

  set orientation(color) {
    this.cg.set({ orientation: color });
  }

  flip() {
    this.cg.toggleOrientation();
  }

  // { fen, turnColor, check, lastMove, movable (a color or undefined), dests, isPromotion(from, to) }
  show({ fen, turnColor, check, lastMove, movable, dests, isPromotion }) {
    this.hideChooser();
    this.isPromotion = isPromotion || (() => false);
    this.cg.set({
      fen,
      turnColor,
      check,
      lastMove,
      movable: { color: movable, dests: movable ? dests : new Map() },
    });
  }

  // [{ uci, brush }] from the best line down.
  arrows(list) {
    this.cg.setAutoShapes(list.map(({ uci, brush }) => ({ orig: uci.slice(0, 2), dest: uci.slice(2, 4), brush })));
  }

  hideChooser() {
    this.chooser.className = "hidden";
    this.chooser.replaceChildren();
  }

  #cancel() {
    this.hideChooser();
    this.onCancel();
  }

  #moved(from, to) {
    if (!this.isPromotion(from, to)) {
      this.onMove(from, to);
      return;
    }
    const color = this.cg.state.turnColor === "white" ? "black" : "white"; // chessground has passed the turn
    this.chooser.replaceChildren(
      ...Object.entries(pieceNames).map(([piece, name]) => {
        const button = document.createElement("button");
        button.dataset.piece = piece;
        button.title = name;
        button.setAttribute("aria-label", name);
        const shape = document.createElement("piece");
        shape.className = `${color} ${name.toLowerCase()}`;
        button.append(shape);
        button.onclick = () => {
          this.hideChooser();
          this.onMove(from, to, piece);
        };
        return button;
      }),
    );
    this.chooser.className = "cg-wrap";
    this.chooser.dataset.square = to;
  }
}
