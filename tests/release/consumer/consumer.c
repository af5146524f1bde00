/* A host's C program built against an installed Quenlar: calls findcircles,
 * getscore and getStructTest11 on one photograph and prints the records.
 * usage: consumer PHOTO CLOSEUP FRAME SCORE_SQUARE
 * Exits 0 when every record is a success. */
#include <brinvale/library.h>
#include <quenlar.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: consumer PHOTO CLOSEUP FRAME SCORE_SQUARE\n");
        return 2;
    }
    InspectionResult found = findcircles(argv[1], NULL, NULL, argv[2], argv[3], 0, "installed", "consumer", 0, 0, 500);
    InspectionResult scored = getscore(argv[1], NULL, NULL, argv[4], 3, 0, 0);
    bmp_data probe = getStructTest11();
    printf("findcircles %d %d\n", found.status, found.radius);
    printf("getscore %d %.17g\n", scored.status, scored.score);
    printf("getStructTest11 %d\n", probe.x);
    return found.status == 1 && scored.status == 1 && probe.x == 1 ? 0 : 1;
}
