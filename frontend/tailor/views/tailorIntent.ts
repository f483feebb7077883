/** What the Tailor panel opens on: an import, telling it, a tour, the candidates or a walkthrough. */
export type TailorIntent = "import" | "tell" | "tour" | "candidates" | "walk";
