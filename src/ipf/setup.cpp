/*
 * Geometry of the iris search: block size, border, block and group grid and
 * the thresholds of the candidate tests, all derived from the image width
 * (the height only sets how many block rows fit).
 *
 * The fixed arrays of the context bound what can be searched: at most 1600
 * blocks. Sizes that would divide by a zero block size, overflow the 32-bit
 * group sums or need more blocks than the arrays hold are reported as not
 * searchable, and the block and group counts are then left at 0 so that no
 * pass can touch anything.
 */
#include "ipf/ipf_context.h"

#include "core/trace.h"

uint32_t ixIpf_Setup(IX_IPF *ipf, const IX_IRIS_IMAGE *record, int32_t *pBorderX, int32_t *pBorderY)
{
    ipf->pImage = record->pImage;
    ipf->imageWidth = record->camImageWidth;
    ipf->imageHeight = record->camImageHeight;
    ipf->irisImageWidth = record->irisImageWidth;
    ipf->irisImageHeight = record->irisImageHeight;
    IxDbg(0, IX_W("imageSize - %d x %d\n"), ipf->imageWidth, ipf->imageHeight);

    const int32_t blkSizeX = ipf->imageWidth / 40;
    const bool sizeOk = blkSizeX >= 1 && blkSizeX <= IX_IPF_MAX_BLK_SIZE_X;
    ipf->blkSizeX = blkSizeX;
    ipf->blkSizeY = blkSizeX;
    ipf->blkSize = sizeOk ? blkSizeX * blkSizeX : 0;
    IxDbg(0, IX_W("blkSizeX - %d, blkSizeY - %d\n"), ipf->blkSizeX, ipf->blkSizeY);

    const int32_t borderX = 4 * (sizeOk ? blkSizeX : 0);
    const int32_t borderY = borderX;
    *pBorderX = borderX;
    *pBorderY = borderY;
    IxDbg(0, IX_W("borderX - %d, borderY - %d\n"), borderX, borderY);

    ipf->candidateCount = 0;
    ipf->blkCount = ipf->blkCountX = ipf->blkCountY = 0;
    ipf->grpCount = ipf->grpCountX = ipf->grpCountY = 0;
    ipf->minDarkCount = ipf->minWhiteCount = ipf->maxWhiteCount = 0;
    if (!sizeOk) {
        ipf->searchWidth = ipf->searchHeight = 0;
        return 0;
    }

    ipf->searchWidth = ipf->imageWidth - 2 * borderX;
    ipf->searchHeight = ipf->imageHeight - 2 * borderY;
    IxDbg(0, IX_W("searchWidth - %d, searchHeight - %d\n"), ipf->searchWidth, ipf->searchHeight);

    const int32_t blkCountX = ipf->searchWidth / blkSizeX;
    const int32_t blkCountY = ipf->searchHeight / blkSizeX;
    IxDbg(0, IX_W("blkCountX - %d, blkCountY - %d\n"), blkCountX, blkCountY);
    IxDbg(0, IX_W("grpCountX - %d, grpCountY - %d\n"), blkCountX - 5, blkCountY - 5);
    /* A picture lower than its two borders has no block row; one with more
     * blocks than the arrays hold is not searched at all. */
    if (blkCountX < 1 || blkCountY < 1 || blkCountY > IX_IPF_MAX_BLOCKS / blkCountX || ipf->pImage == nullptr)
        return 0;

    ipf->blkCountX = blkCountX;
    ipf->blkCountY = blkCountY;
    ipf->blkCount = blkCountX * blkCountY;
    /* Five block columns or rows or fewer leave no group (two negative
     * counts would otherwise multiply into a positive group count). */
    ipf->grpCountX = blkCountX > 5 ? blkCountX - 5 : 0;
    ipf->grpCountY = blkCountY > 5 ? blkCountY - 5 : 0;
    ipf->grpCount = ipf->grpCountX * ipf->grpCountY;

    ipf->minDarkCount = ipf->blkSize;
    ipf->minWhiteCount = blkSizeX / 4;
    ipf->maxWhiteCount = ipf->blkSize / 2;
    return 1;
}
