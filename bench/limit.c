/* The physical limit for the benchmark: a static program that writes the same 901
 * bytes as eratosthenes, known in advance, with one write call, and reads one line.
 * Whatever eratosthenes costs beyond this is the price of computing and checking. */
#include <unistd.h>

static const char Output[] =
    "\221f\220\224\201iEratosthenes \202\314\342\277\201j\r\n"
    "    2    3    5    7   11   13   17   19   23   29\r\n"
    "   31   37   41   43   47   53   59   61   67   71\r\n"
    "   73   79   83   89   97  101  103  107  109  113\r\n"
    "  127  131  137  139  149  151  157  163  167  173\r\n"
    "  179  181  191  193  197  199  211  223  227  229\r\n"
    "  233  239  241  251  257  263  269  271  277  281\r\n"
    "  283  293  307  311  313  317  331  337  347  349\r\n"
    "  353  359  367  373  379  383  389  397  401  409\r\n"
    "  419  421  431  433  439  443  449  457  461  463\r\n"
    "  467  479  487  491  499  503  509  521  523  541\r\n"
    "  547  557  563  569  571  577  587  593  599  601\r\n"
    "  607  613  617  619  631  641  643  647  653  659\r\n"
    "  661  673  677  683  691  701  709  719  727  733\r\n"
    "  739  743  751  757  761  769  773  787  797  809\r\n"
    "  811  821  823  827  829  839  853  857  859  863\r\n"
    "  877  881  883  887  907  911  919  929  937  941\r\n"
    "  947  953  967  971  977  983  991  997\r\n";

int main(void)
{
    char c;
    if (write(1, Output, sizeof Output - 1) != (ssize_t)(sizeof Output - 1))
        return 1;
    while (read(0, &c, 1) == 1 && c != '\n')
        ;
    return 0;
}
