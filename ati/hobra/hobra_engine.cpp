/*
 * hobra: the hardware clip in its two register forms (the 8514/A scissors
 * through the multifunction register, or the ATI boards' own scissor ports).
 */
#include "hobra.h"

/* The box the clip takes: the whole drawing space, or the first box (the
 * engine has one clip rectangle). */
static const BoxRec *hobraClipBox(hobraScreenPrivPtr priv, BoxPtr boxes, int count) {
    priv->clip = count == 0 ? priv->fullClip : boxes[0];
    return &priv->clip;
}

static hobraScreenPrivPtr hobraDrawablePriv(DrawablePtr pDraw) {
    return HOBRA_PRIV(pDraw->pScreen);
}

/* The four scissors through the multifunction register. */
static void hobraWriteScissors(const BoxRec *b) {
    FifoSpaceWait(4);
    outw(hobra::kMultiFunction,
         (uint16_t)(ibm::kMultiScissorLeft | (b->x1 & ibm::kMultiValueMask)));
    outw(hobra::kMultiFunction, (uint16_t)(ibm::kMultiScissorTop | (b->y1 & ibm::kMultiValueMask)));
    outw(hobra::kMultiFunction,
         (uint16_t)(ibm::kMultiScissorRight | ((b->x2 - 1) & ibm::kMultiValueMask)));
    outw(hobra::kMultiFunction,
         (uint16_t)(ibm::kMultiScissorBottom | ((b->y2 - 1) & ibm::kMultiValueMask)));
}

void hobraSetClipRegions(BoxPtr boxes, int count, DrawablePtr pDraw) {
    hobraWriteScissors(hobraClipBox(hobraDrawablePriv(pDraw), boxes, count));
}

void atiSetClipRegions(BoxPtr boxes, int count, DrawablePtr pDraw) {
    const BoxRec *b = hobraClipBox(hobraDrawablePriv(pDraw), boxes, count);
    FifoSpaceWait(4);
    outw(hobra::kScissorLeft, (uint16_t)(b->x1 & ibm::kMultiValueMask));
    outw(hobra::kScissorTop, (uint16_t)(b->y1 & ibm::kMultiValueMask));
    outw(hobra::kScissorRight, (uint16_t)((b->x2 - 1) & ibm::kMultiValueMask));
    outw(hobra::kScissorBottom, (uint16_t)((b->y2 - 1) & ibm::kMultiValueMask));
}

/* The ATI scissor ports and the multifunction scissors are one set of
 * registers, so the multifunction form serves both clip forms here. `clip`
 * follows the scissors, so the direct bitmap path narrows and restores the
 * right scissor against what they hold during a store. */
void hobraOpenScissors(hobraScreenPrivPtr priv, BoxRec *saved) {
    *saved = priv->clip;
    priv->clip = priv->fullClip;
    hobraWriteScissors(&priv->clip);
}

void hobraCloseScissors(hobraScreenPrivPtr priv, const BoxRec *saved) {
    priv->clip = *saved;
    hobraWriteScissors(&priv->clip);
}
