// Choosing among the book moves of a position: a weight per candidate from
// the games through the position it leads to, and a weighted random pick.
#pragma once

struct book_candidate;

extern int book_rand_seeded;

// Weights favour moves whose games went well for the side to move and that
// were played often; a move of lost or no games gets 0.01.
int compute_move_weights(book_candidate* list, int black_to_move);
// sum: the integer parts of the weights added up. The picked candidate's
// weight becomes 0, so it is not offered again; nullptr when none.
book_candidate* pick_weighted_move(book_candidate* list, int sum);
// Where a draw c of rand() falls on the scale 0 .. sum - 1.
int book_pick_point(int c, int sum);
// The integer parts of the weights added up.
int book_weight_total(const book_candidate* list);

double gauss_density(double x, double s, double m, double a, double b);
